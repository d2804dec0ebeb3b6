// Example HAProxy configuration for the VIPs an external balancer serves.
#pragma once

#include <string>
#include <vector>

namespace clusterconfig {

struct HANodes {
  std::string Hostname;
  std::string IPv4;
};

// Record fed to the configuration text.
struct HAProxy {
  std::string Name;        // cluster name
  std::string APIVIP;      // API address
  std::string IngressVIP;  // ingress address
  bool UseKubeAPI = false;  // API VIP served inside the cluster: no API sections
  bool UseIngress = false;  // ingress VIP served inside the cluster: no ingress sections
  std::vector<HANodes> Masters;
  std::vector<HANodes> Workers;
};

// The configuration text: header, API sections (unless UseKubeAPI), ingress
// sections (unless UseIngress); meant to be appended to a main configuration.
std::string RenderHAProxyConfig(const HAProxy& h);

}  // namespace clusterconfig
