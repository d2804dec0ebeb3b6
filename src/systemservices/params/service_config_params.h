// Parameters shared by all system services: cluster kind, name and size, endpoints,
// ingress, registry, web host names, and the secrets generated for one run.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/random.h"
#include "util/reflect.h"

namespace systemservices::params {

// Kind of cluster; an empty value reads as "managed".
using ClusterType = std::string;
inline constexpr const char* ClusterTypePlatform = "platform";
inline constexpr const char* ClusterTypeStandalone = "standalone";
inline constexpr const char* ClusterTypeManaged = "managed";

// Lengths of the generated secrets.
inline constexpr size_t SecretLength = 16;
inline constexpr size_t JWTKeyLength = 256;

struct ServiceConfigParams {
  std::string ClusterType;
  std::string ClusterName;
  int ControlPlaneNodes = 0;
  std::string OrdanReleaseVersion;
  std::string IngressVIP;
  std::string ControlPlaneEndpoint;
  std::string PodSubnet;
  std::string ServiceSubnet;
  std::string ClusterAPIVIP;
  bool DeployKeepalived = false;
  bool IngressKeepalived = false;
  std::string Ingress;
  std::string SystemRegistry;
  std::string MonitoringDashboards;
  std::string MonitoringPass;  // never stored
  std::string BackendURI;
  std::string AuthURI;
  std::string OrdanPass;  // never stored
  std::string JWTKey;     // never stored
  std::string FrontendURI;
  std::string OpensearchURI;
  std::string OpensearchDashboardURI;
  std::string MonitoringID;
  std::string VictoriaMetricsInsertURI;
  std::string RemoteVictoriaMetricsEndpoint;
  std::string BackendAuthClientSecret;     // never stored
  std::string GrafanaAuthClientSecret;     // never stored
  std::string OpensearchAuthClientSecret;  // never stored
  std::vector<std::string> EnabledServices;
  std::vector<std::string> DisablesServices;

  // Stored fields only (the secrets are absent from every serialised form). The
  // JSON names are those of the JSON form; empty ones are left out there except
  // the two service lists.
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("ClusterType", "clustertype", self.ClusterType, util::kOmitEmpty);
    v.Field("ClusterName", "clustername", self.ClusterName, util::kOmitEmpty);
    v.Field("ControlPlaneNodes", "controlplanenodes", self.ControlPlaneNodes, util::kOmitEmpty);
    v.Field("OrdanReleaseVersion", "ordanreleaseversion", self.OrdanReleaseVersion, util::kOmitEmpty);
    v.Field("IngressVIP", "ingressvip", self.IngressVIP, util::kOmitEmpty);
    v.Field("ControlPlaneEndpoint", "controlplaneendpoint", self.ControlPlaneEndpoint, util::kOmitEmpty);
    v.Field("PodSubnet", "podsubnet", self.PodSubnet, util::kOmitEmpty);
    v.Field("ServiceSubnet", "servicesubnet", self.ServiceSubnet, util::kOmitEmpty);
    v.Field("ClusterAPIVIP", "clusterapivip", self.ClusterAPIVIP, util::kOmitEmpty);
    v.Field("DeployKeepalived", "deploykeeaplived", self.DeployKeepalived, util::kOmitEmpty);
    v.Field("IngressKeepalived", "ingresskeeaplived", self.IngressKeepalived, util::kOmitEmpty);
    v.Field("Ingress", "ingress", self.Ingress, util::kOmitEmpty);
    v.Field("SystemRegistry", "registry", self.SystemRegistry, util::kOmitEmpty);
    v.Field("MonitoringDashboards", "monitoringdashboards", self.MonitoringDashboards, util::kOmitEmpty);
    v.Field("BackendURI", "backenduri", self.BackendURI, util::kOmitEmpty);
    v.Field("AuthURI", "authuri", self.AuthURI, util::kOmitEmpty);
    v.Field("FrontendURI", "frontenduri", self.FrontendURI, util::kOmitEmpty);
    v.Field("OpensearchURI", "opensearchuri", self.OpensearchURI, util::kOmitEmpty);
    v.Field("OpensearchDashboardURI", "opensearchdashboarduri", self.OpensearchDashboardURI, util::kOmitEmpty);
    v.Field("MonitoringID", "monitoringid", self.MonitoringID, util::kOmitEmpty);
    v.Field("VictoriaMetricsInsertURI", "victoriametricsinserturi", self.VictoriaMetricsInsertURI, util::kOmitEmpty);
    v.Field("RemoteVictoriaMetricsEndpoint", "remotevictoriametricsendpoint", self.RemoteVictoriaMetricsEndpoint,
            util::kOmitEmpty);
    v.Field("EnabledServices", "enabledServices", self.EnabledServices, util::kAlways);
    v.Field("DisablesServices", "disabledServices", self.DisablesServices, util::kAlways);
  }

  // The record as YAML under its JSON keys, keys sorted, empty fields left out
  // (the two service lists are always written, null when empty).
  util::Expected<std::string> Dump() const;

  // ClusterType, or "managed" when it is empty.
  std::string GetClusterType() const;
  void SetClusterTypePlatform() { ClusterType = ClusterTypePlatform; }
  void SetClusterTypeStandalone() { ClusterType = ClusterTypeStandalone; }

  // Ingress without its leading '*' and '.' characters, prefixed with "prefix." when prefix is set.
  std::string BuildIngressString(std::string_view prefix) const;
  // The host of ControlPlaneEndpoint: up to its first ':' (all of it when there is
  // none), or what the brackets of an IPv6 address hold.
  std::string GetClusterEndpointAddress() const;
  // SystemRegistry as stored.
  std::string GetSystemRegistry() const { return SystemRegistry; }
  // SystemRegistry equals the built-in default registry address (exact comparison).
  bool IsDefaultRepo() const;

  // Generated on first use from the OS random source, then returned unchanged.
  // They fail only when the random source fails; nothing is stored then.
  util::Expected<std::string> GetAdminPassword();         // OrdanPass, 16 characters
  util::Expected<std::string> GetJWTKey();                // JWTKey, 256 characters
  util::Expected<std::string> GetBackendClientSecret();   // BackendAuthClientSecret, 16
  util::Expected<std::string> GetGrafanaClientSecret();   // GrafanaAuthClientSecret, 16
  util::Expected<std::string> GetOpenSearchClientSecret();  // OpensearchAuthClientSecret, 16
};

// n lowercase hexadecimal characters (4n random bits) from the OS cryptographic
// source. Fails for n == 0 or when the source fails; there is no fallback text.
util::Expected<std::string> RandToken(size_t n);

// The program's random source and its type (util/random.h).
using RandomReader = util::RandomSource;
using util::SystemRandom;
// RandToken over the given source: n bytes, hex encoded high nibble first, cut to n characters.
util::Expected<std::string> RandTokenFrom(size_t n, const RandomReader& random);

}  // namespace systemservices::params
