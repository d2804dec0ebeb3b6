// kubeadm init on the bootstrap master, the cluster client, and the masters of a
// cluster without workers freed for ordinary workloads.
#include "clusterconfig/bringup.h"
#include "clusterconfig/inventory.h"
#include "clusterconfig/kubeadm.h"
#include "k8s/node_restrictions.h"
#include "util/format.h"

namespace clusterconfig {

using namespace bringup_detail;

namespace {

// A dry run changes no node and writes to no cluster: the client comes from the
// bootstrap node's own admin kubeconfig, and no cluster there means no client. A
// kubeconfig in the work directory is an earlier run's (a real run sets it aside), so
// it is not read: it may belong to another cluster, or to one that is gone.
util::Error ConnectDryRunClient(Cluster& c, nodeconfig::ClusterNode& boot, const ClientPolling& polling) {
  Debug(c, "пробный запуск: инициализация кластера не выполняется", {LogField::String("node", boot.Hostname)});
  if (c.remoteCtrlClient) return {};
  auto admin = boot.Exec()->ReadFile(c.GetContext(), true, NodeAdminKubeconfigPath);
  if (!admin) {
    Debug(c, "пробный запуск: кластер на узле не найден, клиент кластера не создан", {LogField::Err(admin.error())});
    return {};
  }
  return CreateClusterClientFromKubeconfig(c, *admin, polling);
}

}  // namespace

util::Error BootstrapCluster(Cluster& c, const ClientPolling& polling) {
  nodeconfig::ClusterNode* boot = GetBootstrapNode(c);
  if (!boot) return util::Error::New("ошибка получения bootstrap-узла для инициализации кластера");
  auto file = GetKubeadmBootstrapNodeConfig(c);
  if (!file) return util::Errorf("ошибка генерации конфигурации кластера: %w", file.error());
  Debug(c, "init-конфигурация кластера: ", {LogField::ByteString("config", *file)});
  if (c.DryRun) return ConnectDryRunClient(c, *boot, polling);

  util::Error err = boot->BootstrapWithKubeadm(c.GetContext(), nullptr, *file);
  Info(c, util::Sprintf("Инициализация первого узла кластера %s %s", boot->Hostname, err ? "ошибка" : "успешно"));
  if (err) return util::Errorf("ошибка инициализации кластера: %w", err);
  return SetupClusterClient(c, polling);
}

util::Error AdjustMasterLabelsAndTaintsToClusterConfig(Cluster& c) {
  if (c.DryRun || !c.WorkerNodes.empty()) return {};
  auto client = GetClusterClient(c);
  if (!client) return client.error();
  auto nodes = ListClusterNodes(c);
  if (!nodes) return util::Errorf("ошибка получения списка узлов в кластере: %w", nodes.error());
  const util::Context ctx = c.GetContext();
  util::ErrorList failed;
  for (const auto& node : *nodes) failed.add(k8s::RemoveMasterNodeRestrictions(ctx, *client, node.Name));
  if (!failed.empty()) return util::Errorf("ошибка обновления тейнтов и лейблов для мастер-узлов:%w", failed.take());
  return {};
}

}  // namespace clusterconfig
