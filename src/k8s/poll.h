// Polling helper and the sleeper it waits with (tests pass a sleeper that does not sleep).
#pragma once

#include <chrono>
#include <functional>

#include "util/context.h"
#include "util/error.h"

namespace k8s {

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Waits `d`; false when the context ended first.
  virtual bool Sleep(const util::Context& ctx, std::chrono::milliseconds d) = 0;
};

// Sleeps in real time, waking early when the context ends.
Sleeper& RealSleeper();

// "timed out waiting for the condition"
extern const util::Error ErrWaitTimeout;

// Result of one attempt: done, or an error that ends the poll.
using ConditionFunc = std::function<util::Expected<bool>()>;

// Calls `cond` every `interval`, the first call one interval after the start, at most
// timeout/interval times and not after `timeout` has passed in real time. Ends with
// success when it is done, with its error when it fails, with ErrWaitTimeout when the
// attempts or the time are used up or the context ends.
util::Error Poll(const util::Context& ctx, std::chrono::milliseconds interval, std::chrono::milliseconds timeout,
                 const ConditionFunc& cond, Sleeper& sleeper = RealSleeper());

}  // namespace k8s
