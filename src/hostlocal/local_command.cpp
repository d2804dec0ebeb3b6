/*
 * Runs one shell command as a child process wired to two pipes and collects its standard output
 * and error until both pipes close. A poll loop checks the context between short waits and kills
 * the shell once it ends. The child is then reaped, and its exit status, or a kill due to an
 * interrupt, becomes the error.
 */
#include "hostlocal/local_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/format.h"
#include "util/interrupt.h"
#include "util/text.h"

// Passed to posix_spawn so the shell inherits this process's current environment, including
// variables just set with setenv.
extern char** environ;

namespace hostlocal {
namespace {

// Poll timeout: a cancelled context is noticed within about this many milliseconds, since the loop
// checks it between waits.
constexpr int kPollMillis = 50;

// Owns one descriptor so every early return closes the pipe ends; -1 marks a closed end, which is
// what ends the read loop.
struct Fd {
  int fd = -1;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

std::string ErrnoText(int e) { return util::ToLower(std::strerror(e)); }

// Reads what is available; false at end of stream or on error.
bool Drain(Fd& f, std::string& into) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
      // A short read means the pipe is empty for now; returning skips a read that would only get
      // EAGAIN.
      if (static_cast<size_t>(n) < sizeof buf) return true;
      continue;
    }
    if (n < 0 && (errno == EINTR)) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // End of stream (zero) or a real error: closing sets fd to -1, so the caller stops polling it.
    f.Close();
    return false;
  }
}

}  // namespace

ShellResult RunShell(const util::Context& ctx, const std::string& command) {
  ShellResult res;
  if (ctx.Done()) {  // nothing is started for a context that has already ended
    res.error = util::ContextError(ctx);
    return res;
  }
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps the read ends out of the child; the copies adddup2 makes onto 1 and 2 do
  // not carry the flag.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    res.error = util::Errorf("pipe: %s", ErrnoText(errno));
    return res;
  }
  Fd outR{outPipe[0]}, outW{outPipe[1]};
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    res.error = util::Errorf("pipe: %s", ErrnoText(errno));
    return res;
  }
  Fd errR{errPipe[0]}, errW{errPipe[1]};

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, outW.fd, 1);
  posix_spawn_file_actions_adddup2(&fa, errW.fd, 2);
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  // The program blocks its interrupt signals in every thread (they are waited for by
  // one thread); a command starts with none blocked and their default actions.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, hence ErrnoText(rc).
  int rc = ::posix_spawn(&pid, "/bin/sh", &fa, &attr, const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  // The parent's write ends must be closed, or the read ends would never reach end of stream and
  // the loop would not end.
  outW.Close();
  errW.Close();
  if (rc != 0) {
    res.error = util::Errorf("fork/exec /bin/sh: %s", ErrnoText(rc));
    return res;
  }
  ::fcntl(outR.fd, F_SETFL, O_NONBLOCK);
  ::fcntl(errR.fd, F_SETFL, O_NONBLOCK);

  bool killed = false;
  while (outR.fd >= 0 || errR.fd >= 0) {
    if (ctx.Done()) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    // A closed end has fd -1, which poll ignores, so one stream can finish before the other.
    pollfd p[2] = {{outR.fd, POLLIN, 0}, {errR.fd, POLLIN, 0}};
    int n = ::poll(p, 2, kPollMillis);
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    if (p[0].revents) Drain(outR, res.out);
    if (p[1].revents) Drain(errR, res.err);
  }

  int status = 0;
  // Reaps the shell whether it exited or was killed, retrying when a signal interrupts the wait.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (killed) {
    // Children of the shell may still hold the pipes: take what is there and go.
    if (outR.fd >= 0) Drain(outR, res.out);
    if (errR.fd >= 0) Drain(errR, res.err);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    res.error = util::Errorf("exit status %d", WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    res.error = util::Errorf("signal: %s", util::ToLower(::strsignal(WTERMSIG(status))));
  }
  // When the kill came with a nonzero util::InterruptSignal, the context's error replaces the exit
  // or signal status.
  if (killed && util::InterruptSignal() != 0) res.error = util::ContextError(ctx);
  return res;
}

}  // namespace hostlocal
