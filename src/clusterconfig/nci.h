// A node's baseline configuration item ("/etc/ordd/nci.json"): repositories,
// packages, containerd, time service, kernel settings, units, the etcd user and,
// for control-plane nodes, the kube-vip manifest and the hardening files.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "apis/nodeconfig/types.h"
#include "clusterconfig/cluster.h"
#include "nodeconfig/cluster_node.h"

namespace clusterconfig {

// Kubernetes version of the node packages.
inline constexpr const char* NCIKubernetesVersion = "1.28.3";
// Name of the item in its metadata.
inline constexpr const char* NCIName = "OrdanInit";

// The item for a node, created at `now`; kernel arguments only when withKernelArguments.
// Reads the cluster without changing it and works on its own copy of the node.
apis::v1beta2::NodeConfigItem BuildNCI(const Cluster& cluster, nodeconfig::ClusterNode node, bool withKernelArguments,
                                       std::chrono::system_clock::time_point now);

// The JSON document of a node's item; nullopt when it cannot be encoded.
std::optional<std::string> GetNCIForNode(const Cluster& cluster, const nodeconfig::ClusterNode& node,
                                         std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The same for a template machine: without kernel arguments.
std::optional<std::string> GetNCIForTemplate(
    const Cluster& cluster, const nodeconfig::ClusterNode& node,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace clusterconfig
