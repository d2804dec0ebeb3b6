/*
 * Resets a cluster's nodes one at a time, workers before masters, keeping on after a failed node
 * and collecting its error; each outcome is logged when the cluster has a logger.
 */
#include "clusterconfig/destroy.h"

#include <vector>

#include "clusterconfig/proxy_logger.h"
#include "util/format.h"

namespace clusterconfig {

util::Error Destroy(Cluster& c, const nodeconfig::Sleeper& sleep) {
  if (c.DryRun) return {};
  // Workers leave while the control plane still runs.
  std::vector<nodeconfig::ClusterNode*> order;
  for (auto& w : c.WorkerNodes) order.push_back(&w);
  for (auto& m : c.MasterNodes) order.push_back(&m);

  const util::Context ctx = c.GetContext();
  util::ErrorList errs;
  for (nodeconfig::ClusterNode* node : order) {
    // Every node must return an executor from Exec() here, as it is used without a check.
    const std::string addr = node->Exec()->GetManagementAddr();
    if (auto err = node->Reset(ctx, sleep)) {
      if (c.LoggerProxy)
        c.LoggerProxy->Error("Ошибка удаления узла", {LogField::String("адрес", addr), LogField::Err(err)});
      errs.add(std::move(err));
      continue;
    }
    if (c.LoggerProxy) c.LoggerProxy->Info("Удален узел", {LogField::String("адрес", addr)});
  }
  if (errs.empty()) return {};
  return util::Errorf("ошибка очистки узлов кластера:%w", errs.take());
}

}  // namespace clusterconfig
