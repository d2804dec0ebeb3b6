// The two clusters of the golden values: a single-node standalone cluster on the
// built-in default registry, and a highly available management cluster on a
// private registry with its own ingress VIP and a central metrics store. Their
// secrets are set beforehand, so the getters return these and the documents are
// fixed (except the dashboards password, drawn at every generation).
#pragma once

#include <string>
#include <vector>

#include "systemservices/params/service_config_params.h"
#include "util/build_settings.h"

namespace values_test {

inline systemservices::params::ServiceConfigParams StandaloneParams() {
  systemservices::params::ServiceConfigParams p;
  p.SetClusterTypeStandalone();
  p.ClusterName = "lab";
  p.ControlPlaneNodes = 1;
  p.OrdanReleaseVersion = "2.5.2";
  p.ControlPlaneEndpoint = "192.168.1.10:6443";
  p.PodSubnet = "10.244.0.0/16";
  p.ServiceSubnet = "10.96.0.0/12";
  p.IngressVIP = "192.168.1.20";
  p.Ingress = "*.apps.ip-192-168-1-20.nip.ordan.example";
  p.SystemRegistry = settings::kDefaultRegistry;
  p.GrafanaAuthClientSecret = "3c0ffee5a1b2c3d4";
  return p;
}

inline systemservices::params::ServiceConfigParams PlatformParams() {
  systemservices::params::ServiceConfigParams p;
  p.SetClusterTypePlatform();
  p.ClusterName = "platform";
  p.ControlPlaneNodes = 3;
  p.OrdanReleaseVersion = "2.5.2";
  p.ControlPlaneEndpoint = "10.0.0.100:6443";
  p.PodSubnet = "10.244.0.0/16";
  p.ServiceSubnet = "10.96.0.0/12";
  p.ClusterAPIVIP = "10.0.0.100";
  p.DeployKeepalived = true;
  p.IngressVIP = "10.0.0.101";
  p.IngressKeepalived = true;
  p.Ingress = "*.apps.prod.example";
  p.SystemRegistry = "registry.corp.example:5000";
  p.RemoteVictoriaMetricsEndpoint = "vm.central.example:8480";
  p.MonitoringID = "1001";
  // Tokens as the random source can draw them: two of them read as numbers in YAML.
  p.OrdanPass = "5e12345678901234";
  for (int i = 0; i < 16; ++i) p.JWTKey += "0123456789abcdef";
  p.BackendAuthClientSecret = "1234567890123456";
  p.GrafanaAuthClientSecret = "a1b2c3d4e5f60718";
  p.OpensearchAuthClientSecret = "00c0ffee00c0ffee";
  return p;
}

// Services with their own values, in the order a deployment generates them.
inline const std::vector<std::string> kBaseServices = {
    "ordan-cd",      "ordan-networking", "ordan-log-operator", "ordan-dashboards", "ordan-ingress-controller",
    "ordan-metrics", "ordan-services",   "ordan-update",       "ordan-scanner"};
inline const std::vector<std::string> kMgmtServices = {"ordan-backend", "ordan-frontend", "ordan-logs",
                                                       "ordan-logs-dashboards", "ordan-monitoring"};

}  // namespace values_test
