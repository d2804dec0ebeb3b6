// The process's signals as the cancellation of its root context, in a process of the
// test's own (the first signal's effects last for the rest of the process).
#include "util/interrupt.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "prompt/prompt.h"
#include "prompt/terminal.h"

namespace {

using namespace std::chrono_literals;

bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

template <class F>
bool Within(std::chrono::milliseconds limit, F&& done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// One signal: the root context and every context made from it end, the descriptor
// wakes a reader, a prompt waiting for a line ends as by Ctrl+C, and the process lives on.
TEST(Interrupt, FirstSignalCancelsTheRunAndWakesAPrompt) {
  util::HandleInterrupts();
  util::HandleInterrupts();  // a second call changes nothing
  ASSERT_GE(util::InterruptFd(), 0);
  const util::Context derived = util::RootContext().WithTimeout(1h);
  EXPECT_FALSE(derived.Done());
  EXPECT_EQ(util::InterruptSignal(), 0);
  EXPECT_EQ(util::ContextError(util::Context().WithTimeout(-1s)).message(), "context deadline exceeded");
  util::Context own;
  own.Cancel();
  EXPECT_FALSE(util::Is(util::ContextError(own), util::ErrInterrupted));  // cancelled by its owner, not a signal
  EXPECT_FALSE(Readable(util::InterruptFd(), 0));

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto line = std::async(std::launch::async, [&] { return prompt::ReadLine(fds[0]); });
  EXPECT_EQ(line.wait_for(200ms), std::future_status::timeout);  // waiting for input

  ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
  EXPECT_TRUE(Within(2s, [] { return util::RootContext().Cancelled(); }));
  EXPECT_TRUE(derived.Done());
  EXPECT_EQ(util::InterruptSignal(), SIGHUP);
  EXPECT_TRUE(Readable(util::InterruptFd(), 1000));
  EXPECT_TRUE(Readable(util::InterruptFd(), 0));  // and stays so
  EXPECT_TRUE(util::Is(util::ContextError(derived), util::ErrInterrupted));
  EXPECT_EQ(util::ContextError(derived).message(), "прервано пользователем");
  ASSERT_EQ(line.wait_for(2s), std::future_status::ready);
  auto got = line.get();
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(util::Is(got.error(), prompt::ErrInterrupt)) << got.error().message();
  ::close(fds[0]);
  ::close(fds[1]);
}

// A second signal ends the process at once with status 1, after the restorers that
// are alive; one already gone does not run.
TEST(InterruptDeathTest, SecondSignalEndsAtOnceAfterRestoring) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        util::HandleInterrupts();
        { util::EmergencyRestorer gone([] { (void)!::write(2, "gone\n", 5); }); }
        util::EmergencyRestorer restorer([] { (void)!::write(2, "restored\n", 9); });
        ::kill(::getpid(), SIGINT);
        Within(2s, [] { return util::RootContext().Cancelled(); });
        ::kill(::getpid(), SIGTERM);
        std::this_thread::sleep_for(5s);
        std::_Exit(7);  // not reached
      },
      ::testing::ExitedWithCode(1), "^restored\n\nError: прервано пользователем\n$");
}

}  // namespace
