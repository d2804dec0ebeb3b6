// install node: worker nodes checked, prepared and joined to a cluster installed
// earlier, whose record comes from its work directory and whose nodes come from its API.
#include <set>
#include <string>
#include <vector>

#include "clusterconfig/access.h"
#include "clusterconfig/bringup.h"
#include "clusterconfig/cluster_net.h"
#include "clusterconfig/inventory.h"
#include "clusterconfig/kubeadm.h"
#include "cmd/config_store.h"
#include "consoleinterface/flags.h"
#include "consoleinterface/flows.h"
#include "nodeconfig/ordd_package.h"
#include "util/format.h"
#include "util/text.h"

namespace consoleinterface {

using clusterconfig::Cluster;

namespace {

void Info(const Cluster& c, const std::string& msg) {
  if (c.LoggerProxy) c.LoggerProxy->Info(msg);
}

// The addresses and names by which the running cluster knows its nodes.
util::Expected<std::set<std::string>> ClusterMemberAddresses(Cluster& c) {
  if (auto err = clusterconfig::SetupClusterClient(c))
    return util::Errorf("ошибка создания клиента подключения к кластеру: %w", err);
  auto nodes = clusterconfig::ListClusterNodes(c);
  if (!nodes) return util::Errorf("ошибка получения узлов кластера: %w", nodes.error());
  std::set<std::string> known;
  for (const auto& n : *nodes) {
    known.insert(n.Name);
    for (const auto& a : n.Addresses)
      if (a.Type == "InternalIP" || a.Type == "Hostname") known.insert(a.Address);
  }
  return known;
}

}  // namespace

util::Error AddNodesToCluster() {
  auto workdir = CheckWorkdir(cmd::GetString("workdir"), cmd::GetString("cluster-name"));
  if (!workdir) return util::Errorf("ошибка проверки параметра workdir: %w", workdir.error());
  auto loaded = clusterconfig::ClusterConfigFromFile(*workdir);
  if (!loaded) return util::Errorf("ошибка проверки параметров запуска: %w", loaded.error());
  Cluster& c = *loaded;
  ParseGenericInstallFlags(c);
  // The registry of the cluster file, before its API and any node are reached.
  if (auto err = nodeconfig::CheckOrddRegistry(c.GetSystemRegistry())) return err;

  // A host the cluster already runs would fail the host checks (Kubernetes running,
  // its ports taken): it is not checked again but arrives as "ready" from the cluster.
  auto members = ClusterMemberAddresses(c);
  if (!members) return util::Errorf("ошибка обновления состояния узлов в кластере: %w", members.error());
  const std::vector<std::string> requested = cmd::GetStringSlice("worker-nodes");
  // An address is a member's also in another form ("010.213.7.5") or as a name that
  // leads to a member's address.
  auto isMember = [&](const std::string& addr) {
    if (members->count(addr)) return true;
    auto found = clusterconfig::LookupAddresses(addr);
    if (!found) return false;
    for (const auto& r : *found)
      if (members->count(r.String())) return true;
    return false;
  };
  std::vector<std::string> fresh;
  for (const auto& addr : requested)
    if (!isMember(addr)) fresh.push_back(addr);
  clusterconfig::AddNodes(c, fresh, nodeconfig::NodeTypeWorker, nodeconfig::NodeStateNotInCluster);

  if (auto err = clusterconfig::CheckNodes(c)) {
    // Duplicates alone are dropped; any other problem of any host ends the run.
    if (!clusterconfig::OnlyNonUniqNodes(err)) return util::Errorf("ошибка проверки узла: %w", err);
    clusterconfig::DedupNodes(c, nodeconfig::NodeTypeMaster);
    clusterconfig::DedupNodes(c, nodeconfig::NodeTypeWorker);
    // What is left after the duplicates went are different machines that share a
    // host name: they cannot all join under it.
    if (auto left = clusterconfig::CheckNodesUnique(c))
      return util::Errorf("ошибка проверки узла: %w", util::Errorf("ошибка подключения к узлам: %w", left));
  }
  if (auto err = clusterconfig::UpdateNodesState(c))
    return util::Errorf("ошибка обновления состояния узлов в кластере: %w", err);
  if (auto err = clusterconfig::SelectBootstrapNode(c)) return util::Errorf("ошибка выбора bootstrap-узла: %w", err);

  if (clusterconfig::GetNotReadyNodesForInventory(c) == ",") {
    Info(c, util::Sprintf("Все узлы уже добавлены в кластер %s", c.GetClusterName()));
    return {};
  }
  if (auto err = clusterconfig::PrepareNodes(c)) return util::Errorf("ошибка настройки узлов в кластере: %w", err);
  auto certs = clusterconfig::GetClusterCerts(c);
  if (!certs) return util::Errorf("ошибка получения сертификатов кластера: %w", certs.error());

  Info(c, util::Sprintf("Добавление узлов в кластер %s", c.GetClusterName()));
  Info(c, util::Sprintf("Узлы для добавления в кластер: [%s]", util::Join(requested, " ")));
  // A dry run changes nothing: no join token is made and no node joins.
  if (c.DryRun) return {};

  const util::Context ctx = c.GetContext();
  for (auto* list : {&c.MasterNodes, &c.WorkerNodes}) {
    for (auto& node : *list) {
      const std::string addr = node.Exec()->GetManagementAddr();
      if (node.State == nodeconfig::NodeStateReady) {
        Info(c, util::Sprintf("Узел %s [%s] уже существует в кластере %s с ролью %s", node.Hostname, addr,
                              c.GetClusterName(), node.Type));
        continue;
      }
      auto file = clusterconfig::GetKubeadmNonBootstrapConfig(c, node, clusterconfig::UpdateClusterBootstrapTokensLocked);
      if (!file) return util::Errorf("ошибка добавления узла в кластер: %w", file.error());
      if (auto err = node.BootstrapWithKubeadm(ctx, &*certs, *file))
        return util::Errorf("ошибка добавления узла в кластер: %w", err);
      Info(c, util::Sprintf("Добавлен узел %s [%s] с ролью %s", node.Hostname, addr, node.Type));
    }
  }
  return {};
}

}  // namespace consoleinterface
