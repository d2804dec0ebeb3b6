// Node addresses as the balancer and VIP code read them.
#pragma once

#include <string>

#include "nodeconfig/cluster_node.h"

namespace clusterconfig {

// The node's reported IPv4 address in dotted form, "" when unknown.
inline std::string DottedAddress(const nodeconfig::ClusterNode& n) {
  if (!n.IPv4.Address) return "";
  const auto& a = *n.IPv4.Address;
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

}  // namespace clusterconfig
