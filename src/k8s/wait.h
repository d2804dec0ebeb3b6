// Waits that list and watch objects until a condition holds. A watch lasts only as long
// as its connection: load balancers cut idle ones, API servers restart, VIPs move to
// another master. The wait therefore lists and watches again until its own deadline.
#pragma once

#include <chrono>
#include <functional>

#include "k8s/client.h"
#include "k8s/watch.h"
#include "util/context.h"
#include "util/error.h"

namespace k8s {

// Settings of WaitForCondition; the defaults are the production values.
struct WatchWaitOptions {
  // Time limit of one watch request, asked of the server (never past the context's
  // deadline); the wait then lists and watches again.
  std::chrono::seconds WatchTimeout{300};
  // Pause after a failed list or watch request, and after a watch that ended sooner.
  std::chrono::milliseconds RetryInterval{std::chrono::seconds(1)};
  // An ERROR event other than 410 "Expired": true ends the wait with the server's message;
  // false passes it by like an event the condition does not care for (the wait reads on,
  // and lists and watches again once the server has ended that watch).
  bool EndOnErrorEvent = true;
};

// Decides on one object: true ends the wait with success, an error ends it with that error.
// Objects of a list come as ADDED events, like the first events of a watch.
using EventCondition = std::function<util::Expected<bool>(const WatchEvent& ev)>;

// "ERROR event": the cause of the error of a wait that the server ended with an ERROR event.
extern const util::Error ErrWatchErrorEvent;

// What a wait does after one event of its watch.
struct WatchEventOutcome {
  enum class Step {
    Next,    // read the next event
    Relist,  // give up this watch: list and watch again
    End,     // the wait ends with `err` (none: success)
  };
  Step step = Step::Next;
  util::Error err;  // End: the result; Next and Relist: the failure the wait outlived, if any
};

// One watch event as WaitForCondition handles it: BOOKMARK is passed by; ERROR 410
// "Expired" starts over with a list; any other ERROR ends the wait with
// "сервер прервал watch: <the server's message>" (or is passed by, see EndOnErrorEvent);
// every other event goes to `cond`. The event's object may be any JSON value.
WatchEventOutcome HandleWatchEvent(const WatchEvent& ev, const EventCondition& cond, const WatchWaitOptions& options);

// Lists the objects of `rc` that match `opts` and watches from the list's resource
// version, giving `cond` each listed object and each ADDED, MODIFIED and DELETED event,
// until `cond` returns true or an error, or the context ends.
//
// A watch that ends (the server's time limit, a cut connection, a peer that fell silent
// beyond RestConfig::LowSpeedTime) or an ERROR event 410 "Expired" is followed by a new
// list and watch; so are lists and watches that fail while the server is unreachable,
// starting or overloaded (IsTransient). The wait ends with:
//  - success when `cond` returns true, or `cond`'s error;
//  - for any other ERROR event (unless EndOnErrorEvent is false), "сервер прервал watch:
//    <the server's message>", wrapping ErrWatchErrorEvent;
//  - a list or watch refused for good (403, 404, ...): the request's error;
//  - the context's end: ErrWaitTimeout (with the last failure's text when there was one).
util::Error WaitForCondition(const util::Context& ctx, const ResourceClient& rc, const ListOptions& opts,
                             const EventCondition& cond, const WatchWaitOptions& options = {});

}  // namespace k8s
