#include "hostremote/remote_linux_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "hostremote/sftp_io.h"
#include "hostremote/staging.h"
#include "util/format.h"
#include "util/interrupt.h"
#include "util/random.h"
#include "util/text.h"

namespace hostremote {

using hostinterface::Env;
using hostinterface::ExecResult;
using util::ShellQuote;

namespace {

// Go's path.Clean for slash-separated remote paths.
std::string CleanPath(const std::string& p) {
  if (p.empty()) return ".";
  bool rooted = p[0] == '/';
  std::vector<std::string> out;
  for (const auto& part : util::Split(p, "/")) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!out.empty() && out.back() != "..") out.pop_back();
      else if (!rooted) out.push_back("..");
      continue;
    }
    out.push_back(part);
  }
  std::string s = (rooted ? "/" : "") + util::Join(out, "/");
  return s.empty() ? "." : s;
}

std::string BaseName(std::string p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == "/") return "/";
  auto i = p.rfind('/');
  return i == std::string::npos ? p : p.substr(i + 1);
}

std::string DirName(const std::string& p) {
  auto i = p.rfind('/');
  return CleanPath(i == std::string::npos ? "" : p.substr(0, i + 1));
}

std::string JoinPath(const std::string& a, const std::string& b) { return CleanPath(a + "/" + b); }

// A name in the account's working directory that no file of the account can have
// already, so staging never overwrites (or later removes) the account's own files.
util::Expected<std::string> TempName(const std::string& dir, const std::string& remotePath) {
  unsigned char r[8];
  if (auto err = util::SystemRandom(r, sizeof r)) return err;
  std::string hex;
  for (unsigned char b : r) {
    hex += "0123456789abcdef"[b >> 4];
    hex += "0123456789abcdef"[b & 15];
  }
  return JoinPath(dir, hostinterface::kStagingPrefix + hex + "-" + BaseName(remotePath));
}

struct RemoteFile {
  sftp_file f = nullptr;
  ~RemoteFile() { Close(); }
  int Close() {
    int rc = SSH_OK;
    if (f) rc = sftp_close(f);
    f = nullptr;
    return rc;
  }
};

util::Expected<std::string> WorkingDir(SftpClient& sftp) {
  char* wd = sftp_canonicalize_path(sftp.raw(), ".");
  if (!wd) return util::Errorf("ошибка получения рабочей директории на узле: %w", sftp.LastError());
  std::string s(wd);
  ssh_string_free_char(wd);
  return s;
}

// Creates every missing directory of `dir` over SFTP.
util::Error MkdirAll(SftpClient& sftp, const std::string& dir) {
  if (dir == "/" || dir == ".") return {};
  if (sftp_attributes a = sftp_stat(sftp.raw(), dir.c_str())) {
    bool isDir = a->type == SSH_FILEXFER_TYPE_DIRECTORY;
    sftp_attributes_free(a);
    if (isDir) return {};
    return util::Errorf("%s: not a directory", dir);
  }
  if (auto err = MkdirAll(sftp, DirName(dir))) return err;
  if (sftp_mkdir(sftp.raw(), dir.c_str(), 0755) == 0) return {};
  util::Error err = sftp.LastError();
  if (sftp_attributes a = sftp_stat(sftp.raw(), dir.c_str())) {  // made meanwhile by someone else
    bool isDir = a->type == SSH_FILEXFER_TYPE_DIRECTORY;
    sftp_attributes_free(a);
    if (isDir) return {};
  }
  return util::Errorf("%s: %w", dir, err);
}

}  // namespace

RemoteLinuxHost::RemoteLinuxHost(std::string addr, std::string user, std::string privateKey, std::string password,
                                 std::string knownHostsPath)
    : ManagementAddr(std::move(addr)),
      User(std::move(user)),
      PrivateKey(std::move(privateKey)),
      Password(std::move(password)),
      KnownHostsPath(std::move(knownHostsPath)) {}

ConnectOptions RemoteLinuxHost::Options() const {
  return ConnectOptions{ManagementAddr, Port, User, PrivateKey, Password, KnownHostsPath, SystemKnownHostsPath,
                        ConnectTimeout};
}

util::Expected<std::unique_ptr<SshClient>> RemoteLinuxHost::GetSSHClient(const util::Context& ctx) const {
  return SshClient::Dial(Options(), ctx);
}

util::Expected<std::unique_ptr<SftpClient>> RemoteLinuxHost::GetSFTPClient(const util::Context& ctx) const {
  return SftpClient::Open(Options(), ctx);
}

struct RemoteLinuxHost::Link {
  std::string addr, user;  // whom the connection reaches
  int port = 0;
  std::unique_ptr<SshClient> ssh;
  std::unique_ptr<SftpClient> sftp;  // on *ssh (declared after it: closed before it)
  int busy = 0;                      // file operations using sftp now
  bool broken = false;               // failed under a file operation: dialled again at the next
  void Drop() {
    sftp.reset();
    ssh.reset();
    broken = false;
  }
  // At the start of an operation: a connection known to be gone is let go.
  void Refresh() {
    if (busy == 0 && (broken || (ssh && !ssh->Usable()))) Drop();
  }
};

namespace {

// The connections this thread holds, by host. An entry outlives its link only until
// the next hold is taken on the thread (a link dropped on another thread leaves an
// expired entry here, which is never used).
using HeldLinks = std::vector<std::pair<const RemoteLinuxHost*, std::weak_ptr<void>>>;
thread_local HeldLinks tHeld;

}  // namespace

std::shared_ptr<RemoteLinuxHost::Link> RemoteLinuxHost::heldLink() const {
  for (const auto& [host, weak] : tHeld) {
    if (host != this) continue;
    auto link = std::static_pointer_cast<Link>(weak.lock());
    // The same object, changed to reach another node, does not use the old connection.
    if (link && link->addr == ManagementAddr && link->user == User && link->port == Port) return link;
  }
  return nullptr;
}

hostinterface::ConnectionHold RemoteLinuxHost::HoldConnection() {
  if (auto link = heldLink()) return link;
  std::erase_if(tHeld, [&](const auto& e) { return e.first == this || e.second.expired(); });
  auto link = std::make_shared<Link>();
  link->addr = ManagementAddr;
  link->user = User;
  link->port = Port;
  tHeld.emplace_back(this, link);
  return link;
}

RemoteLinuxHost::Conn::Conn(std::shared_ptr<Link> link) : link_(std::move(link)) {}

std::unique_ptr<SshClient>& RemoteLinuxHost::Conn::client() { return link_ ? link_->ssh : own_; }

void RemoteLinuxHost::Conn::Lost() {
  if (!link_) {
    own_.reset();
  } else if (link_->busy > 0) {
    link_->broken = true;
  } else {
    link_->Drop();
  }
}

bool RemoteLinuxHost::Conn::MayRedial() const { return link_ && link_->busy == 0; }

RemoteLinuxHost::FileOp::~FileOp() {
  if (link) --link->busy;
}

util::Error RemoteLinuxHost::openFileOp(const util::Context& ctx, FileOp& op) {
  auto link = heldLink();
  if (!link) {
    auto sftp = GetSFTPClient(ctx);
    if (!sftp) return sftp.error();
    op.own = std::move(*sftp);
    op.sftp = op.own.get();
    return {};
  }
  link->Refresh();
  if (!link->sftp) {
    bool reused = link->ssh != nullptr;
    for (;;) {
      if (!link->ssh) {
        auto dialled = GetSSHClient(ctx);
        if (!dialled) return util::Errorf("ошибка подключения к узлу: %w", dialled.error());
        link->ssh = std::move(*dialled);
      }
      auto sftp = SftpClient::OpenOn(*link->ssh);
      if (sftp) {
        link->sftp = std::move(*sftp);
        break;
      }
      link->Drop();
      // A kept connection the node has closed meanwhile: once more over a new one.
      if (!reused) return sftp.error();
      reused = false;
    }
  }
  ++link->busy;
  op.link = link;
  op.conn = Conn(link);
  op.sftp = link->sftp.get();
  return {};
}

ExecResult RemoteLinuxHost::ExecuteShellCommand(const util::Context& ctx, const std::string& command) {
  return ExecuteShellCommandsWithEnvVars(ctx, {command}, {});
}

ExecResult RemoteLinuxHost::ExecuteShellCommandWithEnvVars(const util::Context& ctx, const std::string& command,
                                                           const Env& env) {
  return ExecuteShellCommandsWithEnvVars(ctx, {command}, env);
}

ExecResult RemoteLinuxHost::ExecuteShellCommands(const util::Context& ctx, const std::vector<std::string>& commands) {
  return ExecuteShellCommandsWithEnvVars(ctx, commands, {});
}

ExecResult RemoteLinuxHost::ExecuteShellCommandsWithEnvVars(const util::Context& ctx,
                                                            const std::vector<std::string>& commands,
                                                            const Env& env) {
  auto link = heldLink();
  if (link) link->Refresh();
  Conn conn(std::move(link));
  return runOver(conn, commands, env, ctx);
}

ExecResult RemoteLinuxHost::runOver(Conn& conn, const std::vector<std::string>& commands, const Env& env,
                                    const util::Context& ctx) {
  if (ctx.Done()) return {"", util::ContextError(ctx)};
  std::unique_ptr<SshClient>& client = conn.client();
  bool mayRedial = client && conn.MayRedial();
  auto dial = [&]() -> util::Error {
    auto dialled = GetSSHClient(ctx);
    if (!dialled) return util::Errorf("ошибка подключения к узлу: %w", dialled.error());
    client = std::move(*dialled);
    return {};
  };
  if (!client) {
    if (auto err = dial()) return {"", err};
  }
  util::ErrorList errs;
  std::vector<std::string> outputs;
  for (const auto& command : commands) {
    // A failed command ends the list before another session is opened: when the
    // failure was the connection itself, its message (naming the node) is what the
    // caller gets.
    if (!errs.empty()) return {"", errs.take()};
    auto session = client->OpenSession();
    if (!session && mayRedial) {
      // A kept connection the node has closed since its last use: nothing ran yet, so
      // the command goes over a new one.
      conn.Lost();
      if (auto err = dial()) return {"", err};
      session = client->OpenSession();
    }
    mayRedial = false;
    if (!session) {
      conn.Lost();  // the connection is gone: the next call dials again
      return {"", util::Errorf("ошибка подключения к узлу: %w", session.error())};
    }
    for (const auto& [name, value] : env) {
      if (auto err = (*session)->SetEnv(name, value))
        errs.add(util::Errorf("ошибка установки переменной окружения %s: %w", name, err));
    }
    if (!errs.empty()) return {"", errs.take()};
    CommandOutput r = (*session)->Run(command, ctx);
    if (r.error) {
      errs.add(util::Errorf("ошибка выполнения команды %s: %w, stderr: %s", command, r.error, r.err));
    } else {
      outputs.push_back(std::move(r.out));
    }
    // The session is closed here, not at the end of the list, so a list longer
    // than the server's sessions-per-connection limit still runs.
  }
  return {hostinterface::JoinOutputs(outputs), errs.take()};
}

util::Error RemoteLinuxHost::WriteFile(const util::Context& ctx, bool asRoot, std::istream& source,
                                       const std::string& path, mode_t mode) {
  return WriteFileToHost(ctx, asRoot, source, path, mode);
}

util::Error RemoteLinuxHost::WriteFileToHost(const util::Context& ctx, bool asRoot, std::istream& source,
                                             const std::string& path, mode_t mode) {
  if (ctx.Done()) return util::ContextError(ctx);
  FileOp op;
  if (auto err = openFileOp(ctx, op)) return util::Errorf("ошибка подключения к узлу: %w", err);
  return writeOver(*op.sftp, op.conn, asRoot, source, path, mode);
}

std::vector<util::Error> RemoteLinuxHost::WriteFiles(const util::Context& ctx, bool asRoot,
                                                     const std::vector<hostinterface::FileToWrite>& files) {
  std::vector<util::Error> results(files.size());
  if (files.empty()) return results;
  FileOp op;
  if (auto err = openFileOp(ctx, op)) {
    for (auto& r : results) r = util::Errorf("ошибка подключения к узлу: %w", err);
    return results;
  }
  // Every file is uploaded first; the moves into place then run as one root shell
  // over one session instead of three sessions per file.
  struct Staged {
    size_t index;
    std::string staging;
  };
  std::vector<Staged> staged;
  std::string home;  // the account's working directory, asked once
  for (size_t i = 0; i < files.size(); ++i) {
    std::istringstream in(files[i].content);
    const bool sudo = NeedsSudo(asRoot);
    auto staging = stageOver(*op.sftp, sudo, in, files[i].path, files[i].mode, &home);
    if (!staging) {
      results[i] = staging.error();
    } else if (sudo) {
      staged.push_back({i, std::move(*staging)});
    }
  }
  if (staged.empty()) return results;
  // One mkdir for every directory and one chown for every file: each program started
  // on the node costs it a process, and a batch is mostly the same few directories.
  std::vector<std::string> dirs, moves, targets;
  for (const auto& st : staged) {
    const std::string& path = files[st.index].path;
    const std::string dir = ShellQuote(DirName(path));
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
    moves.push_back("mv -f " + ShellQuote(st.staging) + " " + ShellQuote(path));
    targets.push_back(ShellQuote(path));
  }
  const std::string script = "mkdir -p " + util::Join(dirs, " ") + " && " + util::Join(moves, " && ") +
                             " && chown root " + util::Join(targets, " ");
  auto all = runOver(op.conn, {"sudo sh -c " + ShellQuote(script)}, {});
  if (!all.error) {
    for (const auto& st : staged) StagingRegistry::Process().Forget(Options(), st.staging);
    return results;
  }
  // Something failed: each file is finished on its own, so that every result names
  // its own cause. A file whose upload is gone was moved already; only its owner is
  // set again.
  for (const auto& st : staged) {
    sftp_attributes attrs = sftp_lstat(op.sftp->raw(), st.staging.c_str());
    if (attrs) {
      sftp_attributes_free(attrs);
      results[st.index] = moveOver(*op.sftp, op.conn, st.staging, files[st.index].path);
      continue;
    }
    StagingRegistry::Process().Forget(Options(), st.staging);
    const std::string& path = files[st.index].path;
    auto r = runOver(op.conn, {"sudo chown " + ShellQuote("root") + " " + ShellQuote(path)}, {});
    if (r.error) results[st.index] = util::Errorf("ошибка перемещения файла по пути %s: %w", path, r.error);
  }
  return results;
}

util::Error RemoteLinuxHost::writeOver(SftpClient& s, Conn& ssh, bool asRoot,
                                       std::istream& source, const std::string& path, mode_t mode) {
  const bool sudo = NeedsSudo(asRoot);
  auto staging = stageOver(s, sudo, source, path, mode);
  if (!staging) return staging.error();
  if (!sudo) return {};
  return moveOver(s, ssh, *staging, path);
}

util::Expected<std::string> RemoteLinuxHost::stageOver(SftpClient& s, bool sudo, std::istream& source,
                                                       const std::string& path, mode_t mode, std::string* home) {
  std::string staging = path;
  if (sudo) {
    std::string known = home ? *home : std::string();
    if (known.empty()) {
      auto wd = WorkingDir(s);
      if (!wd) return wd.error();
      known = std::move(*wd);
      if (home) *home = known;
    }
    auto name = TempName(known, path);
    if (!name) return name.error();
    staging = std::move(*name);
  } else if (auto err = MkdirAll(s, DirName(staging))) {
    return util::Errorf("ошибка создания директории для файла на узле по пути %s: %w", staging, err);
  }

  RemoteFile file;
  // A new file is created for the owner only. An existing one keeps its mode through
  // the truncation, so the final permission bits are set before any content goes in:
  // a 0600 file written over one readable by all is never readable by all with the
  // new content. Set-id and sticky bits follow the content (a write by an ordinary
  // user clears them).
  if (sudo) StagingRegistry::Process().Add(Options(), staging);
  file.f = sftp_open(s.raw(), staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!file.f) {
    util::Error err = util::Errorf("ошибка создания файла на узле по пути %s: %w", staging, s.LastError());
    if (sudo) StagingRegistry::Process().Forget(Options(), staging);
    return err;
  }
  auto removeStaging = [&]() {
    if (sudo) removeTemporary(s, staging);
  };
  auto chmod = [&](mode_t bits) -> util::Error {
    if (sftp_chmod(s.raw(), staging.c_str(), bits) == 0) return {};
    util::Error err = util::Errorf("ошибка изменения параметров файла по пути %s: %w", staging, s.LastError());
    file.Close();
    removeStaging();
    return err;
  };
  if (auto err = chmod(mode & 0777)) return err;
  util::Error err = SftpWriteAll(s, file.f, source);
  if (!err && file.Close() != SSH_OK) err = s.LastError();
  if (err) {
    file.Close();
    removeStaging();
    return util::Errorf("ошибка записи в файл на узле по пути %s: %w", staging, err);
  }
  if ((mode & 07000) != 0) {
    if (auto err = chmod(mode & 07777)) return err;
  }
  return staging;
}

util::Error RemoteLinuxHost::moveOver(SftpClient& s, Conn& ssh, const std::string& staging,
                                      const std::string& path) {
  auto r = runOver(ssh,
                   {
                       "sudo mkdir " + ShellQuote(DirName(path)) + " -p",
                       "sudo mv " + ShellQuote(staging) + " " + ShellQuote(path) + " -f",
                       "sudo chown " + ShellQuote("root") + " " + ShellQuote(path),
                   },
                   {});
  if (r.error) {
    removeTemporary(s, staging);
    return util::Errorf("ошибка перемещения файла по пути %s: %w", path, r.error);
  }
  StagingRegistry::Process().Forget(Options(), staging);
  return {};
}

util::Error RemoteLinuxHost::CopyFileToHost(const util::Context& ctx, const std::string& localPath,
                                            const std::string& remotePath) {
  std::ifstream in(localPath, std::ios::binary);
  if (!in) {
    return util::Errorf("ошибка чтения файла по пути %s: %w", localPath,
                        util::Errorf("open %s: %s", localPath, util::ToLower(std::strerror(errno))));
  }
  struct stat st {};
  if (::stat(localPath.c_str(), &st) != 0) {
    return util::Errorf("ошибка получения параметров файла по пути %s: %w", localPath,
                        util::Errorf("stat %s: %s", localPath, util::ToLower(std::strerror(errno))));
  }
  return WriteFileToHost(ctx, true, in, remotePath, st.st_mode & 07777);
}

void RemoteLinuxHost::removeTemporary(SftpClient& sftp, const std::string& path) {
  if (sftp_unlink(sftp.raw(), path.c_str()) != 0) {
    // The SFTP session may be what failed: the file is the account's, so plain rm does.
    // A cancelled run still removes it: the context here is its own.
    util::Context ctx;
    if (ExecuteShellCommand(ctx, "rm -f " + ShellQuote(path)).error) return;  // left to the sweep at the end
  }
  StagingRegistry::Process().Forget(Options(), path);
}

util::Expected<std::string> RemoteLinuxHost::makeCopyOfRootOnlyReadFile(SftpClient& sftp,
                                                                        Conn& ssh,
                                                                        const std::string& remotePath) {
  auto wd = WorkingDir(sftp);
  if (!wd) return wd.error();
  auto name = TempName(*wd, remotePath);
  if (!name) return name.error();
  const std::string copy = std::move(*name);
  StagingRegistry::Process().Add(Options(), copy);
  auto r = runOver(ssh,
                   {
                       "sudo cp " + ShellQuote(remotePath) + " " + ShellQuote(copy) + " -f",
                       "sudo chown " + ShellQuote(User) + " " + ShellQuote(copy),
                   },
                   {});
  if (r.error) {
    // cp may have made it before chown failed
    if (!runOver(ssh, {"sudo rm -f " + ShellQuote(copy)}, {}).error) StagingRegistry::Process().Forget(Options(), copy);
    return util::Errorf("ошибка создания временного файла по пути %s: %w", copy, r.error);
  }
  return copy;
}

template <class Begin, class Sink>
util::Error RemoteLinuxHost::readRemote(const util::Context& ctx, bool asRoot, const std::string& remotePath,
                                        Begin&& begin, Sink&& sink, const char* sinkMessage,
                                        const std::string& sinkPath) {
  FileOp op;
  if (auto err = openFileOp(ctx, op)) return util::Errorf("ошибка подключения к узлу: %w", err);
  return readOver(*op.sftp, op.conn, asRoot, remotePath, begin, sink, sinkMessage, sinkPath);
}

template <class Begin, class Sink>
util::Error RemoteLinuxHost::readOver(SftpClient& s, Conn& ssh, bool asRoot,
                                      const std::string& remotePath, Begin&& begin, Sink&& sink,
                                      const char* sinkMessage, const std::string& sinkPath,
                                      const std::string& prepared) {
  std::string opened = remotePath;
  std::string copy;  // made here, removed here
  if (!prepared.empty()) {
    opened = prepared;
  } else if (NeedsSudo(asRoot)) {
    auto c = makeCopyOfRootOnlyReadFile(s, ssh, remotePath);
    if (!c) return util::Errorf("ошибка создания временного файла по пути %s: %w", "", c.error());
    copy = opened = *c;
  }
  util::Error err;
  {
    RemoteFile file;
    file.f = sftp_open(s.raw(), opened.c_str(), O_RDONLY, 0);
    if (!file.f) {
      err = util::Errorf("ошибка чтения удаленного файла по пути %s: %w", opened, s.LastError());
    } else {
      uint64_t size = 0;
      if (sftp_attributes a = sftp_fstat(file.f)) {
        size = a->size;
        sftp_attributes_free(a);
      }
      err = begin(size);
    }
    if (!err) {
      if (auto e = SftpReadAll(s, file.f, sink))
        err = sinkPath.empty() ? util::Errorf(sinkMessage, e) : util::Errorf(sinkMessage, sinkPath, e);
    }
  }
  if (!copy.empty()) removeTemporary(s, copy);
  return err;
}

util::Error RemoteLinuxHost::CopyFileFromHost(const util::Context& ctx, bool asRoot, const std::string& remotePath,
                                              const std::string& localPath) {
  int fd = -1;
  // The local file is created (or truncated) only once the remote one is open, so a
  // failed connection or a missing remote file leaves an existing local file as it was.
  auto open = [&](uint64_t) -> util::Error {
    fd = ::open(localPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) return {};
    return util::Errorf("ошибка создания локального файла по пути %s: %w", localPath,
                        util::Errorf("open %s: %s", localPath, util::ToLower(std::strerror(errno))));
  };
  auto sink = [&](const char* data, size_t n) -> util::Error {
    while (n > 0) {
      ssize_t w = ::write(fd, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return util::Errorf("write %s: %s", localPath, util::ToLower(std::strerror(errno)));
      data += w;
      n -= static_cast<size_t>(w);
    }
    return {};
  };
  util::Error err = readRemote(ctx, asRoot, remotePath, open, sink, "ошибка записи в локальный файл по пути %s: %w", localPath);
  if (fd >= 0 && ::close(fd) != 0 && !err) {
    err = util::Errorf("ошибка записи в локальный файл по пути %s: %w", localPath,
                       util::Errorf("close %s: %s", localPath, util::ToLower(std::strerror(errno))));
  }
  return err;
}

util::Expected<std::string> RemoteLinuxHost::ReadFile(const util::Context& ctx, bool asRoot, const std::string& path) {
  if (ctx.Done()) return util::ContextError(ctx);
  FileOp op;
  if (auto err = openFileOp(ctx, op)) return util::Errorf("ошибка подключения к узлу: %w", err);
  return readInto(*op.sftp, op.conn, asRoot, path);
}

std::vector<util::Expected<std::string>> RemoteLinuxHost::ReadFiles(const util::Context& ctx, bool asRoot,
                                                                    const std::vector<std::string>& paths) {
  std::vector<util::Expected<std::string>> results;
  results.reserve(paths.size());
  if (paths.empty()) return results;
  FileOp op;
  if (auto err = openFileOp(ctx, op)) {
    for (size_t i = 0; i < paths.size(); ++i) results.push_back(util::Errorf("ошибка подключения к узлу: %w", err));
    return results;
  }
  // Root-only files: every copy for the account made by one root shell over one
  // session, which names the copies it made (both steps succeeded); a file without
  // one is read on its own below, which reports its own cause. The copies read go in
  // one command at the end.
  std::vector<std::string> copies(paths.size());
  std::vector<bool> made(paths.size(), false);
  bool listed = false;  // the shell ran to its end: a copy it did not name does not exist
  if (NeedsSudo(asRoot)) {
    auto wd = WorkingDir(*op.sftp);
    std::vector<std::string> steps;
    for (size_t i = 0; wd && i < paths.size(); ++i) {
      auto name = TempName(*wd, paths[i]);
      if (!name) break;
      copies[i] = std::move(*name);
      StagingRegistry::Process().Add(Options(), copies[i]);
      steps.push_back("{ cp -f " + ShellQuote(paths[i]) + " " + ShellQuote(copies[i]) + " && chown " +
                      ShellQuote(User) + " " + ShellQuote(copies[i]) + " && echo " + std::to_string(i) +
                      "; } 2>/dev/null || rm -f " + ShellQuote(copies[i]));
    }
    if (!steps.empty()) {
      auto r = runOver(op.conn, {"sudo sh -c " + ShellQuote(util::Join(steps, "; "))}, {});
      listed = !r.error;
      std::istringstream out(r.output);
      for (std::string line; std::getline(out, line);) {
        size_t i = 0;
        auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), i);
        if (ec == std::errc() && end == line.data() + line.size() && i < paths.size() && !copies[i].empty())
          made[i] = true;
      }
    }
  }
  std::vector<std::string> read;  // copies to remove
  for (size_t i = 0; i < paths.size(); ++i) {
    results.push_back(readInto(*op.sftp, op.conn, asRoot, paths[i], made[i] ? copies[i] : ""));
    if (made[i]) read.push_back(copies[i]);
    else if (listed && !copies[i].empty()) StagingRegistry::Process().Forget(Options(), copies[i]);
  }
  if (read.empty()) return results;
  std::vector<std::string> quoted;
  for (const auto& c : read) quoted.push_back(ShellQuote(c));
  if (!runOver(op.conn, {"rm -f " + util::Join(quoted, " ")}, {}).error) {
    for (const auto& c : read) StagingRegistry::Process().Forget(Options(), c);
  } else {
    for (const auto& c : read) removeTemporary(*op.sftp, c);
  }
  return results;
}

util::Expected<std::string> RemoteLinuxHost::readInto(SftpClient& sftp, Conn& ssh, bool asRoot,
                                                      const std::string& path, const std::string& prepared) {
  std::string content;
  content.reserve(1024);
  // Sized once when the server tells the size (files of /proc report none).
  auto reserve = [&](uint64_t size) -> util::Error {
    if (size <= content.capacity()) return {};
    try {
      content.reserve(static_cast<size_t>(size));
    } catch (const std::exception&) {  // too big to hold at once: grow as it comes
    }
    return {};
  };
  auto sink = [&](const char* data, size_t n) -> util::Error {
    content.append(data, n);
    return {};
  };
  if (auto err = readOver(sftp, ssh, asRoot, path, reserve, sink, "ошибка записи в буфер: %w", "", prepared))
    return err;
  return content;
}

util::Error RemoteLinuxHost::getFileStat(const util::Context& ctx, bool asRoot, const std::string& path,
                                         bool* isDir) {
  if (NeedsSudo(asRoot)) return hostinterface::ErrNonRoot;
  FileOp op;
  if (auto err = openFileOp(ctx, op)) return util::Errorf("ошибка подключения к узлу: %w", err);
  sftp_attributes a = sftp_stat(op.sftp->raw(), path.c_str());
  if (!a) {
    util::Error cause = op.sftp->LastWasNotFound() ? util::Error::Wrap("file does not exist", hostinterface::ErrPathNotFound)
                                                   : op.sftp->LastError();
    return util::Errorf("ошибка чтения удаленного файла по пути %s: %w", path, cause);
  }
  *isDir = a->type == SSH_FILEXFER_TYPE_DIRECTORY;
  sftp_attributes_free(a);
  return {};
}

util::Error RemoteLinuxHost::CheckFileExist(const util::Context& ctx, bool asRoot, const std::string& path) {
  bool isDir = false;
  if (auto err = getFileStat(ctx, asRoot, path, &isDir))
    return util::Errorf("ошибка получения информации по пути %s: %w", path, err);
  if (isDir) return util::Errorf("ошибка - путь %s является директорией", path);
  return {};
}

util::Error RemoteLinuxHost::CheckDirectoryExist(const util::Context& ctx, bool asRoot, const std::string& path) {
  bool isDir = false;
  if (auto err = getFileStat(ctx, asRoot, path, &isDir)) {
    if (util::Is(err, hostinterface::ErrPathNotFound)) return hostinterface::ErrPathNotFound;
    return util::Errorf("ошибка получения информации по пути %s: %w", path, err);
  }
  if (!isDir)
    return util::Error::Wrap(util::Sprintf("ошибка - путь %s не является директорией", path), hostinterface::ErrNotDirectory);
  return {};
}

}  // namespace hostremote
