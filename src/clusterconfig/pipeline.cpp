// The install pipeline's operations, bound to one Cluster.
#include "clusterconfig/pipeline.h"

#include "clusterconfig/bringup.h"
#include "clusterconfig/ingress.h"
#include "clusterconfig/kubeadm.h"
#include "util/format.h"

namespace clusterconfig {

namespace {

// The cluster file, with the nodes of this installation; a dry run only checks that
// the record can be written.
util::Error SaveClusterFile(Cluster& c) {
  // Resets the node lists before filling them, so saving twice does not duplicate addresses.
  c.Nodes = {};
  // Management addresses are read from each node's executor, in inventory order.
  for (auto& m : c.MasterNodes) c.Nodes.Masters.push_back(m.Exec()->GetManagementAddr());
  for (auto& w : c.WorkerNodes) c.Nodes.Workers.push_back(w.Exec()->GetManagementAddr());
  if (!c.DryRun) return c.Save();
  // A dry run marshals the record only to check that it can be encoded, then discards the text.
  auto text = c.Marshal();
  if (!text) return util::Errorf("ошибка форматирования в yaml: %w", text.error());
  return {};
}

}  // namespace

std::vector<PipelineOperation> InstallPipeline(Cluster& c, bool management, const PipelineSettings& s) {
  // The lambdas hold references to c and s, not copies, so each operation sees the changes made by
  // the ones before it.
  std::vector<PipelineOperation> ops = {
      {"SetUpDefaults", [&c] { return c.SetUpDefaults(); }},
      {"GenerateAndSafeClusterConfig", [&c] { return GenerateAndSafeClusterConfig(c); }},
      {"Save", [&c] { return SaveClusterFile(c); }},
      {"OutputToLogClusterDescription", [&c] { return c.OutputToLogClusterDescription(); }},
      {"SaveHAProxyConfig", [&c, &s] { return SaveHAProxyConfig(c, s.Out); }},
      {"PrepareNodes", [&c, &s] { return PrepareNodes(c, s.Status); }},
      {"BootstrapCluster", [&c, &s] { return BootstrapCluster(c, s.Client); }},
      {"JoinNodes", [&c] { return JoinNodes(c); }},
      {"AdjustMasterLabelsAndTaintsToClusterConfig", [&c] { return AdjustMasterLabelsAndTaintsToClusterConfig(c); }},
      {"RunInit",
       [&c, &s] {
         // Works on a copy of the init settings so that the console can be set to s.Out without
         // touching the const settings.
         InitRun run = s.Init;
         run.Out = s.Out;
         return RunInit(c, run);
       }},
      {"SetupIngressVIP", [&c] { return SetupIngressVIP(c); }},
      {"SetupBaseServices", [&c, &s] { return SetupBaseServices(c, s.Out); }},
  };
  // The management services step is appended last, after the base services.
  if (management) ops.push_back({"SetupMgmtServices", [&c, &s] { return SetupMgmtServices(c, s.Out); }});
  return ops;
}

}  // namespace clusterconfig
