/*
 * Runs a condition at fixed intervals until it is done, fails, or runs out of tries or time,
 * waiting through a replaceable Sleeper.
 */
#include "k8s/poll.h"

#include <algorithm>
#include <thread>

#include "util/interrupt.h"

namespace k8s {

const util::Error ErrWaitTimeout = util::Error::New("timed out waiting for the condition");

namespace {
class RealSleeperImpl : public Sleeper {
 public:
  bool Sleep(const util::Context& ctx, std::chrono::milliseconds d) override {
    auto end = std::chrono::steady_clock::now() + d;
    while (!ctx.Done()) {
      auto now = std::chrono::steady_clock::now();
      if (now >= end) return true;
      // Slices of at most 50 ms let an ended context be noticed quickly.
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(50)));
    }
    return false;
  }
};
}  // namespace

Sleeper& RealSleeper() {
  static RealSleeperImpl s;
  return s;
}

util::Error Poll(const util::Context& ctx, std::chrono::milliseconds interval, std::chrono::milliseconds timeout,
                 const ConditionFunc& cond, Sleeper& sleeper) {
  if (interval.count() <= 0) return util::Error::New("poll interval must be positive");
  // Timeout 1000 ms with interval 300 ms gives 3 attempts; a shorter timeout still gives 1.
  int64_t attempts = std::max<int64_t>(1, timeout.count() / interval.count());
  auto end = std::chrono::steady_clock::now() + timeout;
  for (int64_t i = 0; i < attempts; ++i) {
    // An ended context reads as a timeout unless an interrupt signal cancelled it.
    if (!sleeper.Sleep(ctx, interval)) return ctx.Cancelled() && util::InterruptSignal() ? util::ErrInterrupted : ErrWaitTimeout;
    // The first attempt always runs, even past the deadline.
    if (i > 0 && std::chrono::steady_clock::now() > end) return ErrWaitTimeout;
    auto r = cond();
    if (!r) return r.error();
    if (*r) return {};
  }
  return ErrWaitTimeout;
}

}  // namespace k8s
