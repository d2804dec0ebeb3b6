#include "k8s/wait.h"

#include <algorithm>

#include "k8s/errors.h"
#include "k8s/object.h"
#include "k8s/poll.h"
#include "util/format.h"
#include "util/interrupt.h"

namespace k8s {

const util::Error ErrWatchErrorEvent = util::Error::New("ERROR event");

namespace {

using Clock = util::Context::Clock;

// The time limit of one watch request: the option's, or what is left of the context.
int64_t WatchSeconds(const util::Context& ctx, const WatchWaitOptions& o) {
  int64_t s = std::max<int64_t>(o.WatchTimeout.count(), 1);
  if (auto dl = ctx.Deadline()) {
    auto left = std::chrono::duration_cast<std::chrono::seconds>(*dl - Clock::now() + std::chrono::milliseconds(999));
    s = std::min<int64_t>(s, std::max<int64_t>(left.count(), 1));
  }
  return s;
}

// The error an ERROR event reports. Its object should be a Status, but whatever the
// server sent is read without trusting it: a code that is missing, null, text or out of
// range leaves the decision to the Status's reason.
util::Error ErrorOfEvent(const Object& status) {
  auto code = IntegerField(status, "code").value_or(0);
  if (code < 0 || code > 999) code = 0;
  return ErrorFromResponse(static_cast<long>(code), status.is_null() ? std::string() : status.dump());
}

}  // namespace

WatchEventOutcome HandleWatchEvent(const WatchEvent& ev, const EventCondition& cond, const WatchWaitOptions& options) {
  using Step = WatchEventOutcome::Step;
  if (ev.Type == "BOOKMARK") return {};
  if (ev.Type == "ERROR") {
    util::Error status = ErrorOfEvent(ev.Object);
    if (util::Is(status, ErrGone)) return {Step::Relist, status};  // the resource version expired
    if (!options.EndOnErrorEvent) return {Step::Next, status};
    return {Step::End, util::Error::Wrap("сервер прервал watch: " + status.message(), ErrWatchErrorEvent)};
  }
  auto done = cond(ev);
  if (!done) return {Step::End, done.error()};
  if (*done) return {Step::End, util::Error()};
  return {};
}

util::Error WaitForCondition(const util::Context& ctx, const ResourceClient& rc, const ListOptions& opts,
                             const EventCondition& cond, const WatchWaitOptions& options) {
  util::Error last;  // the last failure that the wait outlived
  auto pause = [&] { return RealSleeper().Sleep(ctx, options.RetryInterval); };
  // A failed request: transient ones are retried after a pause, others end the wait.
  auto failed = [&](const util::Error& err) -> bool {
    if (ctx.Done() || !IsTransient(err)) return false;
    last = err;
    return pause();
  };

  while (!ctx.Done()) {
    ListOptions lo = opts;
    lo.ResourceVersion.clear();
    lo.TimeoutSeconds = 0;
    lo.AllowWatchBookmarks = false;
    auto list = rc.List(ctx, lo);
    if (!list) {
      if (failed(list.error())) continue;
      if (ctx.Done()) break;
      return list.error();
    }
    for (const auto& item : ArrayField(*list, "items")) {
      auto outcome = HandleWatchEvent(WatchEvent{"ADDED", item}, cond, options);
      if (outcome.step == WatchEventOutcome::Step::End) return outcome.err;
    }

    ListOptions wo = opts;
    wo.ResourceVersion = StringField(ObjectField(*list, "metadata"), "resourceVersion");
    wo.AllowWatchBookmarks = true;
    wo.TimeoutSeconds = WatchSeconds(ctx, options);
    auto started = Clock::now();
    auto w = rc.Watch(ctx, wo);
    if (!w) {
      if (failed(w.error())) continue;
      if (ctx.Done()) break;
      return w.error();
    }
    WatchEvent ev;
    bool relist = false;
    while (!relist && (*w)->Next(ev)) {
      auto outcome = HandleWatchEvent(ev, cond, options);
      if (outcome.step == WatchEventOutcome::Step::End) return outcome.err;
      if (outcome.err) last = outcome.err;
      relist = outcome.step == WatchEventOutcome::Step::Relist;
    }
    if (ctx.Done()) break;
    if (auto err = (*w)->Error()) last = err;
    // A watch that ends at once (a server that cuts every connection) is not retried in a tight loop.
    if (Clock::now() - started < options.RetryInterval && !pause()) break;
  }
  if (ctx.Cancelled() && util::InterruptSignal()) return util::ErrInterrupted;
  if (last) return util::Errorf("%w (последняя ошибка: %s)", ErrWaitTimeout, last.message());
  return ErrWaitTimeout;
}

}  // namespace k8s
