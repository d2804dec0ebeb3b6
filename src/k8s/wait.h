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
};

// Decides on one object: true ends the wait with success, an error ends it with that error.
// Objects of a list come as ADDED events, like the first events of a watch.
using EventCondition = std::function<util::Expected<bool>(const WatchEvent& ev)>;

// "ERROR event": the cause of the error of a wait that the server ended with an ERROR event.
extern const util::Error ErrWatchErrorEvent;

// Lists the objects of `rc` that match `opts` and watches from the list's resource
// version, giving `cond` each listed object and each ADDED, MODIFIED and DELETED event,
// until `cond` returns true or an error, or the context ends.
//
// A watch that ends (the server's time limit, a cut connection, a peer that fell silent
// beyond RestConfig::LowSpeedTime) or an ERROR event 410 "Expired" is followed by a new
// list and watch; so are lists and watches that fail while the server is unreachable,
// starting or overloaded (IsTransient). The wait ends with:
//  - success when `cond` returns true, or `cond`'s error;
//  - for any other ERROR event, "сервер прервал watch: <the server's message>", wrapping
//    ErrWatchErrorEvent;
//  - a list or watch refused for good (403, 404, ...): the request's error;
//  - the context's end: ErrWaitTimeout (with the last failure's text when there was one).
util::Error WaitForCondition(const util::Context& ctx, const ResourceClient& rc, const ListOptions& opts,
                             const EventCondition& cond, const WatchWaitOptions& options = {});

}  // namespace k8s
