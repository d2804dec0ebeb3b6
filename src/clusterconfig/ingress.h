// Ingress domain and VIP, API VIP checks, the example HAProxy configuration for
// an external balancer, and the kube-vip address pool of the ingress VIP.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "clusterconfig/cluster.h"
#include "clusterconfig/lb_haproxy.h"
#include "util/error.h"

namespace clusterconfig {

// Name of the example balancer configuration in the work directory.
inline constexpr const char* HAProxyConfigFileName = "haproxy.cfg";
// Port of an API endpoint given without one, for the balancer check.
inline constexpr const char* DefaultAPIVipPort = "6443";
// kube-vip's ConfigMap holding the ingress address pool.
inline constexpr const char* KubeVipConfigMapName = "kubevip";
inline constexpr const char* KubeVipConfigMapNamespace = "kube-system";
inline constexpr const char* KubeVipIngressCIDRKey = "cidr-ingress";

// Ingress name (or address) -> first IPv4 address in dotted form.
using IngressResolver = std::function<util::Expected<std::string>(const std::string&)>;
// host, port -> success when a TCP connection opens.
using TCPProbe = std::function<util::Error(const std::string& host, const std::string& port)>;

// Looks the ingress up with the system resolver ("*" read as "any"); the first IPv4 answer.
util::Expected<std::string> ResolveIngressAddressToIPv4(const std::string& ingress);
// "*.apps.ip-A-B-C-D.<wildcard DNS domain>" for the address A.B.C.D.
std::string GenerateOrdanLinkWildcardHostname(const std::string& ipv4);

// Decides ServicesConfig.Ingress and IngressVIP from the options (--ingress,
// --ingress-vip, --use-external-ingress-lb). `resolve` looks names up.
util::Error SetIngress(Cluster& c, const std::string& ingress, const std::string& ingressVIP, bool external,
                       const IngressResolver& resolve = ResolveIngressAddressToIPv4);
// The ingress domain without its leading "*.".
std::string GetIngress(const Cluster& c);
// prefix + "." + GetIngress; an invalid prefix is logged and the bare domain returned.
std::string BuildIngressString(const Cluster& c, const std::string& prefix);

// The ingress domain must pass the ingress validator.
util::Error validateIngress(const Cluster& c);
// ClusterAPIVIP against the nodes' addresses and networks; with an external API
// balancer, `probe` (the inventory's TryTCPConnection) must reach it.
util::Error validateClusterAPIVip(Cluster& c, const TCPProbe& probe);

// The HAProxy record of the cluster.
HAProxy BuildHAProxy(Cluster& c);
// Example configuration for an external balancer (see RenderHAProxyConfig).
std::string GenerateHAProxyConfig(Cluster& c);
// <work directory>/haproxy.cfg.
std::string GetHAProxyConfigFilepath(const Cluster& c);
// Writes haproxy.cfg (0644) and prints its path when a VIP is served outside the
// cluster; a dry run writes and prints nothing.
util::Error SaveHAProxyConfig(Cluster& c, std::FILE* out = stdout);

// ConfigMap "kubevip" in "kube-system" with "cidr-ingress" = address + "/32".
nlohmann::json BuildKubeVipConfigMap(const std::string& address);
// Hands the ingress VIP to kube-vip when it is served inside the cluster.
util::Error SetupIngressVIP(Cluster& c);

}  // namespace clusterconfig
