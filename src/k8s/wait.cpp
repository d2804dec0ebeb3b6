#include "k8s/wait.h"

#include <algorithm>
#include <optional>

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

}  // namespace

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
  auto decide = [&](const WatchEvent& ev) -> std::optional<util::Error> {
    auto done = cond(ev);
    if (!done) return done.error();
    if (*done) return util::Error();
    return std::nullopt;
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
      if (auto end = decide(WatchEvent{"ADDED", item})) return *end;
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
    while ((*w)->Next(ev)) {
      if (ev.Type == "BOOKMARK") continue;
      if (ev.Type == "ERROR") {
        int64_t code = ev.Object.is_object() ? ev.Object.value("code", int64_t(0)) : 0;
        util::Error status = ErrorFromResponse(static_cast<long>(code), ev.Object.dump());
        if (util::Is(status, ErrGone)) {
          last = status;  // the resource version expired: list again
          break;
        }
        return util::Error::Wrap("сервер прервал watch: " + status.message(), ErrWatchErrorEvent);
      }
      if (auto end = decide(ev)) return *end;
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
