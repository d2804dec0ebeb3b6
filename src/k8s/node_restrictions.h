// Frees a control-plane node for ordinary workloads.
#pragma once

#include <string>

#include "k8s/client.h"

namespace k8s {

inline constexpr const char* MasterNodeRoleKey = "node-role.kubernetes.io/master";
// Updates that meet a conflict are retried at most this many times.
inline constexpr int MaxNodeUpdateConflicts = 100;

// Removes the master role label and the master NoSchedule taint (value empty, no time
// stamp) from the Node, keeping other taints in order; conflicts start over at the read.
util::Error RemoveMasterNodeRestrictions(const util::Context& ctx, const ClientPtr& client, const std::string& nodeName,
                                         int maxConflicts = MaxNodeUpdateConflicts);

}  // namespace k8s
