/*
 * Installs the offline registry mirror. MirrorParseFlags turns the options into either this
 * machine or an SSH host. RunInstall checks the options, picks the archive (the dist directory's
 * copy, or a local bundle) and runs the mirror.h steps in a fixed order: upload, unpack, images,
 * host check, runtime, container names, certificates, mirror. It stops at the first error and
 * writes each step's title and result to the console as it goes.
 */
#include "mirror/install.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "clusterconfig/cluster_file_io.h"
#include "clusterconfig/cluster_paths.h"
#include "hostlocal/local_linux_host.h"
#include "hostremote/remote_linux_host.h"
#include "mirror/mirror.h"
#include "util/format.h"
#include "util/text.h"
#include "validator/validator.h"

namespace mirror {

// Local installs ignore the SSH fields. A remote host gets the bytes of the key file, read here on
// this machine, rather than its path.
util::Expected<hostinterface::HostExecPtr> MirrorParseFlags(const InstallOptions& options) {
  if (options.local) return hostinterface::HostExecPtr(std::make_shared<hostlocal::LocalLinuxHost>());
  if (options.sshUser.empty())
    return util::Error::New("имя пользователя не может быть пустым при развертывании на удаленном хосте");
  if (options.sshPrivateKey.empty())
    return util::Error::New("путь к приватному ключу ssh не может быть пустым при развертывании на удаленном хосте");
  auto key = clusterconfig::ReadFileBytes(options.sshPrivateKey);
  if (!key) return util::Errorf("ошибка чтения файла %s: %w", options.sshPrivateKey, key.error());
  return hostinterface::HostExecPtr(
      std::make_shared<hostremote::RemoteLinuxHost>(options.address, options.sshUser, std::move(*key), ""));
}

util::Error RunInstall(const util::Context& ctx, const InstallOptions& given, std::ostream& console,
                       const HostSelector& selectHost) {
  // The address is checked without surrounding blanks: it is used so everywhere, as
  // the SSH target and as the certificates' name.
  InstallOptions options = given;
  options.address = util::TrimSpace(given.address);
  // The same path serves both sides: for a remote host, UploadDistr copies distDir/ArchiveName to
  // that same path there before unpacking.
  std::string archive = clusterconfig::JoinPath(options.distDir, ArchiveName);
  const bool bundle = !options.bundle.empty();
  if (bundle) {
    // Refused before any host is chosen, so nothing is contacted.
    if (!options.local) return util::Error::New("Установка из бандла доступна только для локальной машины");
    // stat only proves that this process can reach the path; a bad archive shows up later, when
    // tar unpacks it.
    struct stat st {};
    if (::stat(options.bundle.c_str(), &st) != 0)
      return util::Errorf("ошибка получения доступа к файлу бандла %s: %w", options.bundle,
                          util::ErrnoError("stat", options.bundle, errno));
    archive = options.bundle;
  }
  // This check comes after the bundle checks, so a bundle on a remote install is refused whatever
  // the address is.
  if (auto err = validator::ValidateNodeAddress(options.address))
    return util::Errorf("некорректный целевой адрес %s: %w", options.address, err);
  // The default selector is MirrorParseFlags; a caller can pass another one to supply the host.
  auto host = selectHost(options);
  if (!host) return util::Errorf("ошибка обработки параметров: %w", host.error());

  // Each step's title is on the console before the step starts; a failing step
  // leaves "ошибка" after it.
  auto title = [&](const char* text) { console << text << std::flush; };
  auto done = [&]() { console << "ок" << std::flush; };
  auto failed = [&](util::Error err, const char* message) {
    console << "ошибка" << std::flush;
    return util::Errorf(message, err);
  };

  // A local host reads the archive from distDir directly, and a bundle is local only, so only the
  // remote dist archive needs copying.
  if (!options.local && !bundle) {
    title("\nЗагрузка архива на удаленный хост: ");
    if (auto err = UploadDistr(ctx, *host, options.distDir)) return util::Errorf("ошибка загрузки архива: %w", err);
    done();
  }
  title("\nРаспаковка архива: ");
  if (auto err = UnpackDistrib(ctx, *host, options.installDir, archive))
    return util::Errorf("ошибка распаковки архива: %w", err);
  done();
  title("\nЗагрузка образов: ");
  // With a bundle nothing is fetched here, yet the step still reports ok; CheckHost then requires
  // the image exports in the unpacked tree.
  if (!bundle) {
    if (auto err = DownloadImages(ctx, *host, options.installDir, options.version))
      return failed(err, "ошибка загрузки образов %w");
  }
  done();
  title("\nПроверка хоста: ");
  if (auto err = CheckHost(ctx, *host, options.installDir)) return failed(err, "ошибка проверки параметров узла %w");
  done();
  title("\nПодготовка хоста: ");
  // The runtime script's output is printed between this title and its ok.
  if (auto err = InstallRuntime(ctx, *host, options.installDir, console))
    return failed(err, "ошибка развертывания рантайма %w");
  done();
  title("\nПроверка контейнеров: ");
  // This runs before the certificates are generated, so a taken container name stops the install
  // before gen_certs.sh or run_repos.sh runs.
  if (auto err = CheckContainerNames(ctx, *host, options.containerName))
    return failed(err, "ошибка проверки контейнеров %w");
  done();
  title("\nГенерация сертификатов: ");
  if (auto err = GenerateCerts(ctx, *host, options.address, options.installDir))
    return failed(err, "ошибка генерации сертификатов для зеркала реестра %w");
  done();
  title("\nУстановка зеркала: ");
  if (auto err = InstallMirror(ctx, *host, options.installDir, options.containerName, options.containerPort))
    return failed(err, "ошибка развертывания зеркала реестра %w");
  // Only the last step ends with a line feed, which closes the report.
  console << "ок\n" << std::flush;
  return {};
}

}  // namespace mirror
