// Frees a control-plane node for ordinary workloads.
#pragma once

#include <chrono>
#include <string>

#include "k8s/client.h"

namespace k8s {

inline constexpr const char* MasterNodeRoleKey = "node-role.kubernetes.io/master";
// An update that meets a conflict is tried again, from a fresh read, at most this many
// times, each after this pause (see node_restrictions.cpp for why).
inline constexpr int MaxNodeUpdateConflicts = 10;
inline constexpr std::chrono::milliseconds NodeUpdateConflictPause{100};

// Removes the master role label and the master NoSchedule taint (value empty, no time
// stamp) from the Node, keeping other taints in order; a conflict starts over at the read.
util::Error RemoveMasterNodeRestrictions(const util::Context& ctx, const ClientPtr& client, const std::string& nodeName);

}  // namespace k8s
