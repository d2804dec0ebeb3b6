#include "mirror/mirror.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "clusterconfig/cluster_paths.h"
#include "util/download_limits.h"
#include "util/file.h"
#include "util/format.h"
#include "util/text.h"

namespace mirror {

using clusterconfig::JoinPath;
using util::ShellQuote;

namespace {

// Runs a script step with no extra environment; a failure names the command.
util::Error RunStep(const util::Context& ctx, const HostExecPtr& host, const std::string& command,
                    std::string* output = nullptr) {
  auto r = host->ExecuteShellCommandWithEnvVars(ctx, command, {});
  if (r.error) return util::Errorf("ошибка выполнения команды %s: %w", command, r.error);
  if (output) *output = std::move(r.output);
  return {};
}

// DirMode as mkdir takes it.
constexpr char kDirModeText[] = "0755";
static_assert(DirMode == 0755, "kDirModeText follows DirMode");

}  // namespace

util::Error createDir(const util::Context& ctx, const HostExecPtr& host, const std::string& path) {
  if (path.empty()) return util::Error::New("не задан путь к директории");
  util::Error err = host->CheckDirectoryExist(ctx, false, path);
  if (!err) return {};
  if (!err.is(hostinterface::ErrPathNotFound)) return util::Errorf("ошибка проверки директории %s: %w", path, err);
  // The umask covers the parents -p makes; -m alone sets only the last directory.
  auto r = host->ExecuteShellCommand(ctx, "umask 022 && mkdir -m " + std::string(kDirModeText) + " -p " + ShellQuote(path));
  if (r.error) return util::Errorf("ошибка проверки директории %s: %w, stdout: %v", path, r.error, r.output);
  return {};
}

util::Error DownloadArchive(const util::Context& ctx, const HostExecPtr& host, const std::string& source,
                            const std::string& destination, const std::string& pinnedKey) {
  if (auto err = createDir(ctx, host, destination)) return err;
  // --fail keeps an error page out of the archive (and out of the next run's resume).
  // The resume of a complete archive asks for the bytes after its end and gets 416:
  // nothing was left to fetch, which is success, as curl has it without --fail. Any
  // other failure keeps curl's exit status (22 an error status, 28 a time limit).
  const std::string trust = pinnedKey.empty() ? "" : "--insecure --pinnedpubkey " + ShellQuote(pinnedKey) + " ";
  const std::string command = "code=$(sudo curl " + trust + util::CurlDownloadOptions() + " --write-out '%{http_code}' -o " +
                              ShellQuote(JoinPath(destination, ArchiveName)) + " -C - " + ShellQuote(source) +
                              ") || { rc=$?; [ \"$code\" = 416 ] || exit $rc; }";
  return RunStep(ctx, host, command);
}

util::Error UploadDistr(const util::Context& ctx, const HostExecPtr& host, const std::string& distDir) {
  if (auto err = createDir(ctx, host, distDir)) return err;
  const std::string archive = JoinPath(distDir, ArchiveName);
  return CopyFileToHost(ctx, host, archive, archive);
}

util::Error UnpackOfflineImage(const util::Context& ctx, const HostExecPtr& host, const std::string& archive,
                               const std::string& installDir) {
  if (!host) return util::Error::New("не задан хост");
  if (archive.empty()) return util::Error::New("не задан путь к архиву");
  if (installDir.empty()) return util::Error::New("не задан путь к директории установки");
  const std::string command = "tar -xzf " + ShellQuote(archive) + " -C " + ShellQuote(installDir);
  if (auto err = RunStep(ctx, host, command)) return util::Errorf("ошибка распаковки архива: %s: %w", archive, err);
  return {};
}

util::Error UnpackDistrib(const util::Context& ctx, const HostExecPtr& host, const std::string& installDir,
                          const std::string& archive) {
  if (!host) return util::Error::New("не задан хост");
  if (archive.empty()) return util::Error::New("не задан путь к архиву");
  if (installDir.empty()) return util::Error::New("не задан путь к директории установки");
  if (auto err = createDir(ctx, host, installDir)) return err;
  if (auto err = host->CheckFileExist(ctx, false, archive)) return util::Errorf("ошибка проверка архива: %s: %w", archive, err);
  return UnpackOfflineImage(ctx, host, archive, installDir);
}

util::Error CheckHost(const util::Context& ctx, const HostExecPtr& host, const std::string& installDir) {
  // Checked with root rights when the account has them. The account unpacked the tree
  // itself, so its own rights see all of it; asking a sudo account for root rights
  // would fail every check (the host layer does not check paths through sudo).
  const bool asRoot = host->IsRoot();
  util::ErrorList missing;
  for (const auto& entry : RequiredTree) {
    if (entry.directory) continue;
    const std::string path = JoinPath(installDir, entry.path);
    if (auto err = host->CheckFileExist(ctx, asRoot, path)) missing.add(util::Errorf("ошибка проверки файла %s: %w", path, err));
  }
  for (const auto& entry : RequiredTree) {
    if (!entry.directory) continue;
    const std::string path = JoinPath(installDir, entry.path);
    if (auto err = host->CheckDirectoryExist(ctx, asRoot, path))
      missing.add(util::Errorf("ошибка проверки директории %s: %w", path, err));
  }
  if (missing.empty()) return {};
  return util::Errorf("ошибка проверки узла: %w", missing.take());
}

util::Error InstallRuntime(const util::Context& ctx, const HostExecPtr& host, const std::string& installDir,
                           std::ostream& console) {
  const std::string command = "cd " + ShellQuote(installDir) + ";\n\t      sudo ./check_runtime.sh;";
  std::string output;
  if (auto err = RunStep(ctx, host, command, &output)) return err;
  // The script reports a broken runtime in its output even when it exits with 0.
  if (output.find("error") != std::string::npos) return util::Errorf("ошибка выполнения команды %s", command);
  console << output << "\n";
  return {};
}

util::Error CheckContainerExists(const util::Context& ctx, const HostExecPtr& host, const std::string& name) {
  auto r = host->ExecuteShellCommand(ctx, "sudo docker container inspect " + ShellQuote(name) + " 2>/dev/null");
  if (r.error) return {};  // inspect fails for a container that does not exist
  return util::Errorf("контейнер %s уже существует", name);
}

util::Error CheckContainerNames(const util::Context& ctx, const HostExecPtr& host, const std::string& name) {
  util::ErrorList errs;
  for (const std::string& n : {name, std::string(SslContainerName)}) {
    if (auto err = CheckContainerExists(ctx, host, n)) errs.add(util::Errorf("ошибка проверки имени контейнера %s: %w", n, err));
  }
  if (errs.empty()) return {};
  return util::Errorf("ошибка проверки имен контейнеров: %w", errs.take());
}

util::Error GenerateCerts(const util::Context& ctx, const HostExecPtr& host, const std::string& address,
                          const std::string& installDir) {
  return RunStep(ctx, host,
                 "cd " + ShellQuote(installDir) + ";\n\tsudo ./gen_certs.sh --fqdn " + ShellQuote(address) + ";\n\t");
}

util::Error DownloadImages(const util::Context& ctx, const HostExecPtr& host, const std::string& installDir,
                           const std::string& version) {
  return RunStep(ctx, host,
                 "cd " + ShellQuote(installDir) + ";\n\tsudo ./download_images.sh --version " + ShellQuote(version) + ";");
}

util::Error InstallMirror(const util::Context& ctx, const HostExecPtr& host, const std::string& installDir,
                          const std::string& containerName, const std::string& containerPort) {
  return RunStep(ctx, host,
                 "cd " + ShellQuote(installDir) + ";\n\t       sudo ./run_repos.sh --port " + ShellQuote(containerPort) +
                     " --container " + ShellQuote(containerName) + ";");
}

util::Error CopyFileToHost(const util::Context& ctx, const HostExecPtr& host, const std::string& localPath,
                           const std::string& hostPath) {
  // The archive is several GiB: it is streamed from the open file, never held whole.
  std::ifstream in(localPath, std::ios::binary);
  if (!in) return util::Errorf("ошибка чтения файла по пути %s: %w", localPath, util::ErrnoError("open", localPath, errno));
  struct stat st {};
  if (::stat(localPath.c_str(), &st) != 0)
    return util::Errorf("ошибка получения параметров файла по пути %s: %w", localPath,
                        util::ErrnoError("stat", localPath, errno));
  if (auto err = host->WriteFile(ctx, true, in, hostPath, st.st_mode & 07777))
    return util::Errorf("ошибка записи файла по пути %s: %w", hostPath, err);
  return {};
}

}  // namespace mirror
