// Cancellation context: a shared flag plus an optional deadline. Copies share the flag.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace util {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  Context() : state_(std::make_shared<State>()) {}

  static Context Background() { return Context(); }

  // A child that is cancelled with its parent and also at `deadline`.
  Context WithDeadline(Clock::time_point deadline) const {
    Context c(*this);
    if (!c.deadline_ || deadline < *c.deadline_) c.deadline_ = deadline;
    return c;
  }
  Context WithTimeout(Clock::duration d) const { return WithDeadline(Clock::now() + d); }

  void Cancel() const { state_->cancelled.store(true); }
  bool Cancelled() const { return state_->cancelled.load(); }
  bool Expired() const { return deadline_ && Clock::now() >= *deadline_; }
  bool Done() const { return Cancelled() || Expired(); }
  std::optional<Clock::time_point> Deadline() const { return deadline_; }

 private:
  struct State {
    std::atomic<bool> cancelled{false};
  };
  std::shared_ptr<State> state_;
  std::optional<Clock::time_point> deadline_;
};

}  // namespace util
