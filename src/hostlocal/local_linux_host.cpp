/*
 * Implements the host interface for the machine the program runs on. Commands go through RunShell
 * one at a time, and files are read and written with plain system calls. Each file call first
 * refuses asRoot when the process's real user id is not 0. The three short execute methods forward
 * to the multi-command one, which gathers outputs and failures into one result.
 */
#include "hostlocal/local_linux_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "hostlocal/local_command.h"
#include "util/format.h"
#include "util/text.h"

namespace hostlocal {

using hostinterface::Env;
using hostinterface::ExecResult;

namespace {

// Builds the innermost cause: op "stat", path "/x" and ENOENT give "stat /x: no such file or
// directory".
util::Error SysError(const std::string& op, const std::string& path, int e) {
  return util::Errorf("%s %s: %s", op, path, util::ToLower(std::strerror(e)));
}

}  // namespace

ExecResult LocalLinuxHost::ExecuteShellCommand(const util::Context& ctx, const std::string& command) {
  return ExecuteShellCommandsWithEnvVars(ctx, {command}, {});
}

ExecResult LocalLinuxHost::ExecuteShellCommandWithEnvVars(const util::Context& ctx, const std::string& command,
                                                          const Env& env) {
  return ExecuteShellCommandsWithEnvVars(ctx, {command}, env);
}

ExecResult LocalLinuxHost::ExecuteShellCommands(const util::Context& ctx, const std::vector<std::string>& commands) {
  return ExecuteShellCommandsWithEnvVars(ctx, commands, {});
}

ExecResult LocalLinuxHost::ExecuteShellCommandsWithEnvVars(const util::Context& ctx,
                                                           const std::vector<std::string>& commands,
                                                           const Env& env) {
  util::ErrorList errs;
  // setenv with overwrite 1 changes this whole process: the values stay after the call and reach
  // every later command, including those run by other threads.
  for (const auto& [name, value] : env) {
    if (::setenv(name.c_str(), value.c_str(), 1) != 0) {
      errs.add(util::Errorf("ошибка установки переменной окружения %s: %w", name,
                            util::Error::New(util::ToLower(std::strerror(errno)))));
    }
  }
  // Any failed variable stops the call before a command runs, with empty output.
  if (!errs.empty()) return {"", errs.take()};

  std::vector<std::string> outputs;
  // Every command runs even after a failure; a failed one adds only to the error. For commands a,
  // b and c with b exiting 1, the output joins a's and c's, and the error names b.
  for (const auto& command : commands) {
    ShellResult r = RunShell(ctx, command);
    if (r.error) {
      errs.add(util::Errorf("ошибка выполнения команды %s: %w", "/bin/sh -c " + command, r.error));
      continue;
    }
    outputs.push_back(std::move(r.out));
  }
  return {hostinterface::JoinOutputs(outputs), errs.take()};
}

std::string LocalLinuxHost::GetManagementAddr() const { return "127.0.0.1"; }

bool LocalLinuxHost::IsRoot() const { return ::getuid() == 0; }

util::Expected<std::string> LocalLinuxHost::ReadFile(const util::Context& ctx, bool asRoot, const std::string& path) {
  if (asRoot && !IsRoot()) return hostinterface::ErrNonRoot;
  // A missing path or a directory fails here, before open, with the stat error wrapped.
  if (auto err = CheckFileExist(ctx, asRoot, path)) return util::Errorf("ошибка чтения файла, %w", err);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return util::Errorf("ошибка чтения файла, %w", SysError("open", path, errno));
  std::string content;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      content.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return util::Errorf("ошибка чтения файла, %w", SysError("read", path, e));
    }
    break;
  }
  ::close(fd);
  return content;
}

util::Error LocalLinuxHost::WriteFile(const util::Context&, bool asRoot, std::istream& source, const std::string& path,
                                      mode_t mode) {
  if (asRoot && !IsRoot()) return hostinterface::ErrNonRoot;
  // A new file is created with the final mode (the umask can only narrow it), and the
  // exact mode is set before an existing file is emptied and before any content is
  // written, so a secret written into a 0600 file, new or old, is never readable by others.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode & 0777);
  if (fd < 0) return util::Errorf("ошибка открытия файла по пути %s: %w", path, SysError("open", path, errno));
  util::Error err;
  struct stat st {};
  // fchmod gets the full mode, set-id and sticky bits included, whereas open took only the 0777
  // part.
  if (::fchmod(fd, mode) != 0) {
    err = util::Errorf("ошибка записи файла: %w", SysError("chmod", path, errno));
  } else if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    err = util::Errorf("ошибка записи файла: %w", SysError("truncate", path, errno));
  }
  char buf[65536];
  // The last read may fill buf only partly and set eof; gcount still counts those bytes, so they
  // are written before the loop ends.
  while (!err && source) {
    source.read(buf, sizeof buf);
    std::streamsize got = source.gcount();
    for (std::streamsize off = 0; off < got;) {
      // write may take fewer bytes than asked; off advances by what it took until the chunk is
      // done.
      ssize_t n = ::write(fd, buf + off, static_cast<size_t>(got - off));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        err = util::Errorf("ошибка записи файла: %w", SysError("write", path, errno));
        break;
      }
      off += n;
    }
  }
  // bad() marks a read error of the stream; plain end of input sets only eof and fail.
  if (!err && source.bad()) err = util::Errorf("ошибка записи файла: %w", util::Error::New("ошибка чтения источника"));
  // The descriptor is always closed; a close failure is reported only when nothing failed before.
  if (::close(fd) != 0 && !err) err = util::Errorf("ошибка записи файла: %w", SysError("close", path, errno));
  return err;
}

// Unlike CheckDirectoryExist, a missing path comes back as the wrapped stat error, not as
// ErrPathNotFound.
util::Error LocalLinuxHost::CheckFileExist(const util::Context&, bool asRoot, const std::string& path) {
  if (asRoot && !IsRoot()) return hostinterface::ErrNonRoot;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return util::Errorf("ошибка получения информации по пути %s: %w", path, SysError("stat", path, errno));
  }
  if (S_ISDIR(st.st_mode)) return util::Errorf("ошибка - путь %s является директорией", path);
  return {};
}

util::Error LocalLinuxHost::CheckDirectoryExist(const util::Context&, bool asRoot, const std::string& path) {
  if (asRoot && !IsRoot()) return hostinterface::ErrNonRoot;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // A missing path returns the shared error itself, so callers can compare it by identity.
    if (errno == ENOENT) return hostinterface::ErrPathNotFound;
    std::string msg = util::Sprintf("ошибка получения информации по пути %s: %v", path, SysError("stat", path, errno));
    // Wrapped so util::Is still finds ErrPathRead; the message ends with that error's own text.
    return util::Error::Wrap(msg + ": " + hostinterface::ErrPathRead.message(), hostinterface::ErrPathRead);
  }
  if (!S_ISDIR(st.st_mode)) return hostinterface::ErrNotDirectory;
  return {};
}

}  // namespace hostlocal
