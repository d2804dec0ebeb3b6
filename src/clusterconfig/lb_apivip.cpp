/*
 * Checks the cluster API VIP against node networks, then for reachability. In highly available
 * mode it is compared with the networks of all nodes; otherwise it is checked only when a VIP is
 * set, and only against workers. With keepalived the VIP must fall in a master's network.
 * Otherwise it must answer a TCP probe, except when a single master owns the address.
 */
#include "clusterconfig/ingress.h"
#include "util/format.h"
#include "util/url_text.h"
#include "validator/validator.h"

namespace clusterconfig {

namespace {

// The node's reported network; unknown or non-contiguous masks contain nothing.
validator::IPNet NodeNetwork(const nodeconfig::ClusterNode& n) {
  validator::IPNet net;
  // A prefix length of -1 is returned for a node without an address, without a mask, or with a
  // broken mask.
  net.Bits = -1;
  if (!n.IPv4.Address) return net;
  net.IP = validator::IPAddr::FromIPv4(*n.IPv4.Address);
  if (!n.IPv4.Mask) return net;
  int bits = 0;
  bool ended = false;
  for (uint8_t byte : *n.IPv4.Mask) {
    for (int b = 7; b >= 0; --b) {
      bool one = (byte >> b) & 1;
      if (one && ended) return net;
      if (one) ++bits;
      else ended = true;
    }
  }
  net.Bits = bits;
  return net;
}

void AddAddresses(const std::vector<nodeconfig::ClusterNode>& nodes, std::vector<validator::IPNet>& out) {
  for (const auto& n : nodes) {
    // Nodes with no reported address add no entry.
    if (n.IPv4.Address) out.push_back(NodeNetwork(n));
  }
}

}  // namespace

util::Error validateClusterAPIVip(Cluster& c, const TCPProbe& probe) {
  const auto& sc = c.ServicesConfig;
  std::vector<validator::IPNet> compared;
  if (c.ControlplaneHAType == ControlplaneType::HighlyAvailable) {
    AddAddresses(c.MasterNodes, compared);
    AddAddresses(c.WorkerNodes, compared);
  } else {
    // Outside highly available mode, an empty VIP means there is nothing to check.
    if (sc.ClusterAPIVIP.empty()) return {};
    AddAddresses(c.WorkerNodes, compared);
  }
  auto vip = validator::ParseIP(sc.ClusterAPIVIP);
  if (!vip) return util::Error::New("некорректный cluster api vip");
  if (auto err = validator::ValidateControlPlaneEndpoint(*vip, compared)) {
    return util::Errorf("ошибка валидации control plane endpoint: %w", err);
  }
  if (sc.DeployKeepalived) {
    std::vector<validator::IPNet> masters;
    // Every master adds an entry here, including masters without an address.
    for (const auto& m : c.MasterNodes) masters.push_back(NodeNetwork(m));
    if (auto err = validator::ValidateIPBelongsToNodesCIDR(masters, *vip)) {
      return util::Errorf("failed ValidateIPBelongsToNodesCIDR: %w", err);
    }
    return {};
  }
  // A single master whose own address is the endpoint serves the API itself once it is
  // up: there is no balancer in front of it that could answer now.
  if (c.ControlplaneHAType != ControlplaneType::HighlyAvailable && c.MasterNodes.size() == 1) {
    auto& m = c.MasterNodes[0];
    if (m.GetAddress() == sc.ClusterAPIVIP || (m.Exec() && m.Exec()->GetManagementAddr() == sc.ClusterAPIVIP)) return {};
  }
  // The port comes from the control-plane endpoint, or the default API VIP port when the endpoint
  // gives none.
  std::string port = util::EndpointPort(sc.ControlPlaneEndpoint);
  if (port.empty()) port = DefaultAPIVipPort;
  // A missing probe counts as a failure; it does not skip the check.
  if (!probe) return util::Errorf("ошибка проверки доступности cluster api vip: %w",
                                  util::Error::New("no connection test"));
  if (auto err = probe(sc.ClusterAPIVIP, port)) {
    return util::Errorf("ошибка проверки доступности cluster api vip: %w", err);
  }
  return {};
}

}  // namespace clusterconfig
