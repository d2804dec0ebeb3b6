// The kubeadm configuration API kubeadm.k8s.io/v1beta3 (Kubernetes 1.22 and later)
// as kubeadm reads it, and the conversion of the in-memory records into it. Records
// whose JSON form is the same in both are shared with types.h; fields the API does
// not have (extraEnvs, imagePullSerial, a generated discovery kubeconfig) are
// dropped by the conversion.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apis/kubeadm/types.h"

namespace apis::kubeadm::v1beta3 {

// Every Convert overload writes this value as the apiVersion in the result's TypeMeta.
inline constexpr const char* kAPIVersion = "kubeadm.k8s.io/v1beta3";

// Filled by the conversion helper from the in-memory node registration. Its fields are the subset
// this API version declares.
struct NodeRegistrationOptions {
  std::string Name;
  std::string CRISocket;
  std::vector<Taint> Taints;
  std::map<std::string, std::string> KubeletExtraArgs;
  std::vector<std::string> IgnorePreflightErrors;
  std::string ImagePullPolicy;
  // Fields is templated on Self, so the same list of calls serves both a const object and a
  // mutable one. Each call names the member, its JSON key and its flags, and the order of the
  // calls is the order the visitor sees them.
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Name", "name", self.Name, util::kOmitEmpty);
    v.Field("CRISocket", "criSocket", self.CRISocket, util::kOmitEmpty);
    // Taints is the only member here passed without util::kOmitEmpty.
    v.Field("Taints", "taints", self.Taints);
    v.Field("KubeletExtraArgs", "kubeletExtraArgs", self.KubeletExtraArgs, util::kOmitEmpty);
    v.Field("IgnorePreflightErrors", "ignorePreflightErrors", self.IgnorePreflightErrors, util::kOmitEmpty);
    v.Field("ImagePullPolicy", "imagePullPolicy", self.ImagePullPolicy, util::kOmitEmpty);
  }
};

// The kind Convert stamps in is kInitConfigurationKind. Every member after TypeMeta is marked
// util::kOmitEmpty.
struct InitConfiguration {
  kubeadm::TypeMeta TypeMeta;
  std::vector<BootstrapToken> BootstrapTokens;
  v1beta3::NodeRegistrationOptions NodeRegistration;
  APIEndpoint LocalAPIEndpoint;
  // Convert never fills this, so a converted record leaves it empty.
  std::string CertificateKey;
  std::vector<std::string> SkipPhases;
  std::optional<kubeadm::Patches> Patches;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // TypeMeta goes through Embed with no JSON key of its own, unlike the named fields that
    // follow.
    v.Embed("TypeMeta", self.TypeMeta);
    v.Field("BootstrapTokens", "bootstrapTokens", self.BootstrapTokens, util::kOmitEmpty);
    v.Field("NodeRegistration", "nodeRegistration", self.NodeRegistration, util::kOmitEmpty);
    v.Field("LocalAPIEndpoint", "localAPIEndpoint", self.LocalAPIEndpoint, util::kOmitEmpty);
    v.Field("CertificateKey", "certificateKey", self.CertificateKey, util::kOmitEmpty);
    v.Field("SkipPhases", "skipPhases", self.SkipPhases, util::kOmitEmpty);
    v.Field("Patches", "patches", self.Patches, util::kOmitEmpty);
  }
};

// Built by Convert only when the in-memory etcd has a local section. ImageMeta is embedded rather
// than given its own key.
struct LocalEtcd {
  kubeadm::ImageMeta ImageMeta;
  std::string DataDir;
  std::map<std::string, std::string> ExtraArgs;
  std::vector<std::string> ServerCertSANs;
  std::vector<std::string> PeerCertSANs;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Embed("ImageMeta", self.ImageMeta);
    // DataDir is passed without util::kOmitEmpty, unlike the other named fields of this record.
    v.Field("DataDir", "dataDir", self.DataDir);
    v.Field("ExtraArgs", "extraArgs", self.ExtraArgs, util::kOmitEmpty);
    v.Field("ServerCertSANs", "serverCertSANs", self.ServerCertSANs, util::kOmitEmpty);
    v.Field("PeerCertSANs", "peerCertSANs", self.PeerCertSANs, util::kOmitEmpty);
  }
};

// Both members are optional. Convert sets Local only from a present input and copies External as
// it stands, so either, both or neither may be set.
struct Etcd {
  std::optional<v1beta3::LocalEtcd> Local;
  std::optional<ExternalEtcd> External;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Local", "local", self.Local, util::kOmitEmpty);
    v.Field("External", "external", self.External, util::kOmitEmpty);
  }
};

// Shared by the API server (embedded in APIServer), the controller manager and the scheduler.
struct ControlPlaneComponent {
  std::map<std::string, std::string> ExtraArgs;
  std::vector<HostPathMount> ExtraVolumes;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("ExtraArgs", "extraArgs", self.ExtraArgs, util::kOmitEmpty);
    v.Field("ExtraVolumes", "extraVolumes", self.ExtraVolumes, util::kOmitEmpty);
  }
};

struct APIServer {
  v1beta3::ControlPlaneComponent ControlPlaneComponent;
  std::vector<std::string> CertSANs;
  // Optional, so an unset timeout stays distinct from a zero duration.
  std::optional<util::Duration> TimeoutForControlPlane;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Embed("ControlPlaneComponent", self.ControlPlaneComponent);
    v.Field("CertSANs", "certSANs", self.CertSANs, util::kOmitEmpty);
    v.Field("TimeoutForControlPlane", "timeoutForControlPlane", self.TimeoutForControlPlane, util::kOmitEmpty);
  }
};

struct ClusterConfiguration {
  kubeadm::TypeMeta TypeMeta;
  v1beta3::Etcd Etcd;
  kubeadm::Networking Networking;
  std::string KubernetesVersion;
  std::string ControlPlaneEndpoint;
  v1beta3::APIServer APIServer;
  v1beta3::ControlPlaneComponent ControllerManager;
  v1beta3::ControlPlaneComponent Scheduler;
  kubeadm::DNS DNS;
  std::string CertificatesDir;
  std::string ImageRepository;
  // Gate names map to on/off values and are copied from the input unchanged.
  std::map<std::string, bool> FeatureGates;
  std::string ClusterName;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Embed("TypeMeta", self.TypeMeta);
    v.Field("Etcd", "etcd", self.Etcd, util::kOmitEmpty);
    v.Field("Networking", "networking", self.Networking, util::kOmitEmpty);
    v.Field("KubernetesVersion", "kubernetesVersion", self.KubernetesVersion, util::kOmitEmpty);
    v.Field("ControlPlaneEndpoint", "controlPlaneEndpoint", self.ControlPlaneEndpoint, util::kOmitEmpty);
    v.Field("APIServer", "apiServer", self.APIServer, util::kOmitEmpty);
    v.Field("ControllerManager", "controllerManager", self.ControllerManager, util::kOmitEmpty);
    v.Field("Scheduler", "scheduler", self.Scheduler, util::kOmitEmpty);
    v.Field("DNS", "dns", self.DNS, util::kOmitEmpty);
    v.Field("CertificatesDir", "certificatesDir", self.CertificatesDir, util::kOmitEmpty);
    v.Field("ImageRepository", "imageRepository", self.ImageRepository, util::kOmitEmpty);
    v.Field("FeatureGates", "featureGates", self.FeatureGates, util::kOmitEmpty);
    v.Field("ClusterName", "clusterName", self.ClusterName, util::kOmitEmpty);
  }
};

// Holds only the kubeconfig path.
struct FileDiscovery {
  std::string KubeConfigPath;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // KubeConfigPath is passed without util::kOmitEmpty.
    v.Field("KubeConfigPath", "kubeConfigPath", self.KubeConfigPath);
  }
};

// Convert fills every member here from the in-memory discovery. File is rebuilt with only its
// path.
struct Discovery {
  std::optional<BootstrapTokenDiscovery> BootstrapToken;
  std::optional<v1beta3::FileDiscovery> File;
  std::string TLSBootstrapToken;
  std::optional<util::Duration> Timeout;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("BootstrapToken", "bootstrapToken", self.BootstrapToken, util::kOmitEmpty);
    v.Field("File", "file", self.File, util::kOmitEmpty);
    v.Field("TLSBootstrapToken", "tlsBootstrapToken", self.TLSBootstrapToken, util::kOmitEmpty);
    v.Field("Timeout", "timeout", self.Timeout, util::kOmitEmpty);
  }
};

struct JoinControlPlane {
  APIEndpoint LocalAPIEndpoint;
  std::string CertificateKey;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("LocalAPIEndpoint", "localAPIEndpoint", self.LocalAPIEndpoint, util::kOmitEmpty);
    v.Field("CertificateKey", "certificateKey", self.CertificateKey, util::kOmitEmpty);
  }
};

struct JoinConfiguration {
  kubeadm::TypeMeta TypeMeta;
  v1beta3::NodeRegistrationOptions NodeRegistration;
  std::string CACertPath;
  v1beta3::Discovery Discovery;
  // Set only when the input join record has a control-plane section.
  std::optional<v1beta3::JoinControlPlane> ControlPlane;
  std::vector<std::string> SkipPhases;
  std::optional<kubeadm::Patches> Patches;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Embed("TypeMeta", self.TypeMeta);
    v.Field("NodeRegistration", "nodeRegistration", self.NodeRegistration, util::kOmitEmpty);
    v.Field("CACertPath", "caCertPath", self.CACertPath, util::kOmitEmpty);
    // Discovery is the one named field of JoinConfiguration passed without util::kOmitEmpty.
    v.Field("Discovery", "discovery", self.Discovery);
    v.Field("ControlPlane", "controlPlane", self.ControlPlane, util::kOmitEmpty);
    v.Field("SkipPhases", "skipPhases", self.SkipPhases, util::kOmitEmpty);
    v.Field("Patches", "patches", self.Patches, util::kOmitEmpty);
  }
};

// Conversions from the in-memory records; the result's kind and apiVersion are
// those of this API whatever the record carries.
InitConfiguration Convert(const kubeadm::InitConfiguration& in);
// The overload is chosen by the argument's record type.
ClusterConfiguration Convert(const kubeadm::ClusterConfiguration& in);
JoinConfiguration Convert(const kubeadm::JoinConfiguration& in);

}  // namespace apis::kubeadm::v1beta3
