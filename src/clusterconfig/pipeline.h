// The install pipeline: the operations of a Cluster that turn checked nodes into a
// running cluster with its services, in the order the install flows run them.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "clusterconfig/access.h"
#include "clusterconfig/cluster.h"
#include "clusterconfig/services.h"
#include "nodeconfig/cluster_node.h"
#include "util/error.h"

namespace clusterconfig {

// How the operations wait and where their progress goes; the defaults are the
// installer's own.
struct PipelineSettings {
  std::FILE* Out = stdout;             // progress the operations print themselves
  nodeconfig::StatusPolling Status;    // node preparation: the agent's status
  ClientPolling Client;                // after kubeadm init: the cluster client
  InitRun Init;                        // the init Job (its console is Out)
};

struct PipelineOperation {
  std::string Name;  // the operation of the Cluster, e.g. "PrepareNodes"
  std::function<util::Error()> Run;
};

// The operations in order, bound to `c` and `settings` (both must outlive the list):
// SetUpDefaults, GenerateAndSafeClusterConfig, Save (a dry run writes nothing), OutputToLogClusterDescription,
// SaveHAProxyConfig, PrepareNodes, BootstrapCluster, JoinNodes,
// AdjustMasterLabelsAndTaintsToClusterConfig, RunInit, SetupIngressVIP,
// SetupBaseServices, and with `management` SetupMgmtServices. The flow runs them one
// after the other until the first failure.
std::vector<PipelineOperation> InstallPipeline(Cluster& c, bool management, const PipelineSettings& settings);

}  // namespace clusterconfig
