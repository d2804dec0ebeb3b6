// Removal of a cluster from its nodes: Kubernetes wiped from every node of the
// inventory, workers first, one node after the other.
#pragma once

#include "clusterconfig/cluster.h"
#include "nodeconfig/cluster_node.h"
#include "util/error.h"

namespace clusterconfig {

// Resets every worker, then every master (inventory order within each), each node
// rebooted at the end of its reset. A node that fails is logged and skipped; all
// failures come back together as "ошибка очистки узлов кластера:%w". `sleep` makes the
// pauses between the reset commands. Nothing in a dry run.
util::Error Destroy(Cluster& c, const nodeconfig::Sleeper& sleep = nodeconfig::RealSleep);

}  // namespace clusterconfig
