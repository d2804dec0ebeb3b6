#include "k8s/node_restrictions.h"

#include "k8s/errors.h"
#include "k8s/object.h"
#include "k8s/poll.h"
#include "util/format.h"

namespace k8s {

namespace {

bool IsMasterTaint(const Object& t) {
  if (!t.is_object()) return false;
  bool stamped = t.contains("timeAdded") && !t["timeAdded"].is_null();
  return StringField(t, "key") == MasterNodeRoleKey && StringField(t, "value").empty() &&
         StringField(t, "effect") == "NoSchedule" && !stamped;
}

}  // namespace

// A conflict means that someone else wrote the Node between our read and our update. On
// a node that has just joined that is normal: the kubelet updates its status and
// annotations and the node controllers set taints and labels, a few writes in its first
// seconds. So a conflict is answered with a fresh read and a new update. But not for
// ever: a server that refuses every update with a conflict (a webhook or controller that
// rewrites the Node on each change, a stale cache behind a balancer) would keep the
// install in a tight loop of requests with no end and no message. Ten new attempts, each
// after 100 ms, outlast a burst of other writes of about a second, far more than the
// kubelet and the controllers make, and a conflict that lasts longer ends the call
// within about a second plus the requests' own time, with the server's conflict as the
// error. The pause is short so that a real conflict costs next to nothing, and long
// enough to let the other writer finish instead of racing it.
util::Error RemoveMasterNodeRestrictions(const util::Context& ctx, const ClientPtr& client, const std::string& nodeName) {
  if (!client) return util::Error::New("клиент для кластера не установлен");
  for (int attempt = 0;; ++attempt) {
    auto node = client->Nodes().Get(ctx, nodeName);
    if (!node) return util::Errorf("ошибка получения узла: %w", node.error());
    Object& n = *node;
    if (!n.is_object()) return util::Errorf("ошибка получения узла: %s", "некорректный ответ API-сервера");
    if (ObjectField(n, "metadata").contains("labels") && n["metadata"]["labels"].is_object())
      n["metadata"]["labels"].erase(MasterNodeRoleKey);
    if (ObjectField(n, "spec").contains("taints") && n["spec"]["taints"].is_array()) {
      Object kept = Object::array();
      for (const auto& t : n["spec"]["taints"])
        if (!IsMasterTaint(t)) kept.push_back(t);
      n["spec"]["taints"] = kept;
    }
    auto updated = client->Nodes().Update(ctx, n);
    if (updated) return {};
    if (!IsConflict(updated.error()) || attempt >= MaxNodeUpdateConflicts ||
        !RealSleeper().Sleep(ctx, NodeUpdateConflictPause))
      return util::Errorf("ошибка обновления узла: %w", updated.error());
  }
}

}  // namespace k8s
