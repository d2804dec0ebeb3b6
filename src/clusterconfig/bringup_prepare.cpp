// Node preparation: each new node's configuration item applied by its node agent.
#include <optional>

#include "clusterconfig/bringup.h"
#include "clusterconfig/inventory.h"
#include "clusterconfig/nci.h"
#include "util/format.h"

namespace clusterconfig {

using namespace bringup_detail;

util::Error PrepareNodes(Cluster& c, const nodeconfig::StatusPolling& polling) {
  if (c.DryRun) return {};
  Info(c, "Настройка узлов");

  std::vector<nodeconfig::ClusterNode> nodes;
  for (auto& node : GetAllNodes(c))
    if (node.State == nodeconfig::NodeStateNotInCluster) nodes.push_back(std::move(node));

  // The logged item is made from a record without the secrets-encryption key.
  std::optional<Cluster> withoutKey;
  if (DebugOn(c) && !nodes.empty()) {
    withoutKey = c;
    withoutKey->EncryptionConfiguration.clear();
  }
  const util::Context ctx = c.GetContext();

  util::Error failed = RunNodeTasks(std::move(nodes), [&](nodeconfig::ClusterNode& node) -> util::Error {
    const std::string addr = node.Exec()->GetManagementAddr();
    const auto held = node.Exec()->HoldConnection();
    // What a run killed outright left in the account's home goes before the new configuration comes.
    (void)node.Exec()->ExecuteShellCommand(ctx, hostinterface::RemoveStaleStagingCommand());
    std::optional<std::string> nci = GetNCIForNode(c, node);
    util::Error err = node.PrepareNodeWithORDD(ctx, nci ? *nci : std::string(), polling);
    if (err) {
      Debug(c, "ошибка настройки узла", {LogField::String("node", addr), LogField::Err(err)});
      Info(c, ResultLine(node.Hostname, false));
      return util::Errorf("ошибка настройки узла %s: %w", addr, err);
    }
    Info(c, ResultLine(node.Hostname, true));
    if (withoutKey) {
      std::optional<std::string> logged = GetNCIForNode(*withoutKey, node);
      Debug(c, "конфигурация узла",
            {LogField::String("node", addr), LogField::ByteString("nci", logged ? *logged : std::string())});
    }
    return {};
  });
  if (failed) return util::Errorf("ошибка подготовки узлов %w", failed);
  return {};
}

}  // namespace clusterconfig
