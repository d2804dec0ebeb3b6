#include "util/interrupt.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace util {

const Error ErrInterrupted = Error::New("прервано пользователем");

namespace {

struct State {
  Context root;
  std::atomic<int> signal{0};
  std::atomic<int> readFd{-1};
  int writeFd = -1;
  std::once_flag started;
  std::mutex mu;  // restorers and run-end work
  std::map<size_t, std::function<void()>> restorers;
  size_t nextId = 0;
  std::vector<std::function<void()>> atEnd;
};

State& S() {
  static State* s = new State();  // never destroyed: the waiting thread outlives main
  return *s;
}

sigset_t Handled() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

void WriteAll(int fd, const char* text, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

[[noreturn]] void EndAtOnce() {
  State& s = S();
  // The holder of the lock may be the very thread the signal came to stop; the
  // restorers are skipped rather than waited for.
  if (s.mu.try_lock()) {
    for (auto& [id, restore] : s.restorers) restore();
    s.mu.unlock();
  }
  static const char kMessage[] = "\nError: прервано пользователем\n";
  WriteAll(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  _exit(1);
}

void Wait(sigset_t set) {
  State& s = S();
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    int none = 0;
    if (!s.signal.compare_exchange_strong(none, sig)) EndAtOnce();
    s.root.Cancel();
    WriteAll(s.writeFd, "!", 1);
  }
}

}  // namespace

Context RootContext() { return S().root; }

Error ContextError(const Context& ctx) {
  if (!ctx.Cancelled()) return Error::New("context deadline exceeded");
  // A context cancelled by its owner rather than by a signal says only that.
  return InterruptSignal() != 0 ? ErrInterrupted : Error::New("context canceled");
}

void HandleInterrupts() {
  State& s = S();
  std::call_once(s.started, [&s] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;  // signals keep their default action
    s.writeFd = fds[1];
    s.readFd.store(fds[0]);
    sigset_t set = Handled();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A reader of standard output that went away (`| tee log`, ended by the same
    // Ctrl+C) makes writes fail instead of killing the process without a word: the
    // run ends as it would, its error on standard error, and a closed output still
    // fails the command. Local child processes get the default action back.
    ::signal(SIGPIPE, SIG_IGN);
    std::thread(Wait, set).detach();
  });
}

int InterruptSignal() { return S().signal.load(); }

int InterruptFd() { return S().readFd.load(); }

EmergencyRestorer::EmergencyRestorer(std::function<void()> restore) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  id_ = s.nextId++;
  s.restorers.emplace(id_, std::move(restore));
}

EmergencyRestorer::~EmergencyRestorer() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  s.restorers.erase(id_);
}

void AtRunEnd(std::function<void()> work) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  s.atEnd.push_back(std::move(work));
}

void FinishRun() {
  std::vector<std::function<void()>> work;
  {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    work = s.atEnd;
  }
  for (auto& w : work) w();
}

}  // namespace util
