#include "k8s/node_restrictions.h"

#include "k8s/errors.h"
#include "k8s/object.h"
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

util::Error RemoveMasterNodeRestrictions(const util::Context& ctx, const ClientPtr& client, const std::string& nodeName,
                                         int maxConflicts) {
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
    if (!IsConflict(updated.error()) || attempt >= maxConflicts)
      return util::Errorf("ошибка обновления узла: %w", updated.error());
  }
}

}  // namespace k8s
