// In-memory kubeadm and kubelet configuration records.
//
// The kubeadm records follow the bootstrap provider's kubeadm types (API group
// bootstrap.cluster.x-k8s.io, version v1beta1): InitConfiguration, JoinConfiguration,
// ClusterConfiguration and everything they hold. The kubelet record is the kubelet's
// KubeletConfiguration (kubelet.config.k8s.io/v1beta1). Members carry the Go field
// names; Fields lists each field with its Go name, JSON name and omit rule.
//
// Mapping of Go types: pointers are std::optional, slices std::vector (an empty
// vector is Go's nil slice), maps std::map<std::string, T>, metav1.Duration is
// util::Duration, metav1.Time is std::optional<std::string> holding RFC 3339 text
// (all uses are pointers), resource quantities are their text ("100Mi"), []byte is
// its standard Base64 text (as JSON writes it), and a BootstrapTokenString is its
// "id.secret" text. Embedded Go structs are members named after the type and listed
// with v.Embed (the core EnvVar, embedded in kubeadm's EnvVar, is CoreEnvVar here).
//
// The documents given to kubeadm use kubeadm.k8s.io/v1beta3; see render.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apis/meta/meta.h"
#include "util/reflect.h"

namespace apis::kubeadm {

// metav1.TypeMeta.
using meta::TypeMeta;

// ---------------------------------------------------------------------------
// Core types used by the kubeadm records (k8s.io/api/core/v1).

// corev1.Taint.
struct Taint {
  // Key and Effect reach the visitor with no omit rule, so they are present even when empty; Value
  // and TimeAdded drop out when empty.
  std::string Key;
  std::string Value;
  std::string Effect;                    // NoSchedule, PreferNoSchedule, NoExecute
  // Unset means no time was recorded, and kOmitEmpty then leaves the timeAdded key out instead of
  // writing an empty time.
  std::optional<std::string> TimeAdded;  // RFC 3339
  // The defaulted comparison goes member by member, so a taint with TimeAdded set never equals one
  // without it, even when key, value and effect match.
  bool operator==(const Taint&) const = default;
  // Self is deduced as const or non-const, so the same list of calls can serve a visitor that
  // reads a record and one that fills it. The calls run in member order.
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Key", "key", self.Key);
    v.Field("Value", "value", self.Value, util::kOmitEmpty);
    v.Field("Effect", "effect", self.Effect);
    v.Field("TimeAdded", "timeAdded", self.TimeAdded, util::kOmitEmpty);
  }
};

// corev1.ObjectFieldSelector.
struct ObjectFieldSelector {
  std::string APIVersion;
  std::string FieldPath;
  bool operator==(const ObjectFieldSelector&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // APIVersion may stay empty and is then omitted; FieldPath has no omit rule and is always
    // passed to the visitor.
    v.Field("APIVersion", "apiVersion", self.APIVersion, util::kOmitEmpty);
    v.Field("FieldPath", "fieldPath", self.FieldPath);
  }
};

// corev1.ResourceFieldSelector.
struct ResourceFieldSelector {
  std::string ContainerName;
  // Resource is the only member without an omit rule; an empty ContainerName or Divisor leaves its
  // key out rather than writing an empty string.
  std::string Resource;
  std::string Divisor;  // quantity
  bool operator==(const ResourceFieldSelector&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("ContainerName", "containerName", self.ContainerName, util::kOmitEmpty);
    v.Field("Resource", "resource", self.Resource);
    v.Field("Divisor", "divisor", self.Divisor, util::kOmitEmpty);
  }
};

// corev1.LocalObjectReference.
struct LocalObjectReference {
  // Even this sole member is omit-empty, so an empty Name makes the reference add no keys to
  // whatever embeds it.
  std::string Name;
  bool operator==(const LocalObjectReference&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Name", "name", self.Name, util::kOmitEmpty);
  }
};

// corev1.ConfigMapKeySelector.
struct ConfigMapKeySelector {
  // The type is spelled kubeadm::LocalObjectReference because the member reuses the type's name;
  // an unqualified use would change meaning inside the struct, which C++ does not allow.
  kubeadm::LocalObjectReference LocalObjectReference;
  std::string Key;
  // Three states: unset is omitted, while an explicit false and an explicit true are both kept as
  // set values.
  std::optional<bool> Optional;
  bool operator==(const ConfigMapKeySelector&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // Embedded, so the reference's name key sits beside key and optional rather than under a
    // nested key.
    v.Embed("LocalObjectReference", self.LocalObjectReference);
    v.Field("Key", "key", self.Key);
    v.Field("Optional", "optional", self.Optional, util::kOmitEmpty);
  }
};

// corev1.SecretKeySelector.
struct SecretKeySelector {
  // Same layout and rules as ConfigMapKeySelector: an embedded name, a key that is always written
  // and a three-state optional flag.
  kubeadm::LocalObjectReference LocalObjectReference;
  std::string Key;
  std::optional<bool> Optional;
  bool operator==(const SecretKeySelector&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Embed("LocalObjectReference", self.LocalObjectReference);
    v.Field("Key", "key", self.Key);
    v.Field("Optional", "optional", self.Optional, util::kOmitEmpty);
  }
};

// corev1.EnvVarSource.
struct EnvVarSource {
  // Each source is optional and omit-empty, so only engaged ones are written; nothing in this type
  // limits how many are engaged at once.
  std::optional<ObjectFieldSelector> FieldRef;
  std::optional<ResourceFieldSelector> ResourceFieldRef;
  std::optional<ConfigMapKeySelector> ConfigMapKeyRef;
  std::optional<SecretKeySelector> SecretKeyRef;
  bool operator==(const EnvVarSource&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("FieldRef", "fieldRef", self.FieldRef, util::kOmitEmpty);
    v.Field("ResourceFieldRef", "resourceFieldRef", self.ResourceFieldRef, util::kOmitEmpty);
    v.Field("ConfigMapKeyRef", "configMapKeyRef", self.ConfigMapKeyRef, util::kOmitEmpty);
    v.Field("SecretKeyRef", "secretKeyRef", self.SecretKeyRef, util::kOmitEmpty);
  }
};

// corev1.EnvVar (named apart from the kubeadm EnvVar that embeds it).
struct CoreEnvVar {
  // Name is always written; an empty Value and an unset ValueFrom both drop out, so such a
  // variable is written as its name alone.
  std::string Name;
  std::string Value;
  std::optional<EnvVarSource> ValueFrom;
  bool operator==(const CoreEnvVar&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Name", "name", self.Name);
    v.Field("Value", "value", self.Value, util::kOmitEmpty);
    v.Field("ValueFrom", "valueFrom", self.ValueFrom, util::kOmitEmpty);
  }
};

// EnvVar: an environment variable of a control-plane component; it embeds
// corev1.EnvVar, so its keys are inline in JSON and under envvar in the cluster file.
struct EnvVar {
  // This wrapper adds no keys of its own; every key of an extraEnvs entry comes from the
  // CoreEnvVar held here.
  CoreEnvVar EnvVar;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Embed("EnvVar", self.EnvVar);
  }
};
// Declared outside the struct because inside it, after the member EnvVar, that name means the
// member and no longer names the type. It compares the one member, just as a defaulted == would.
inline bool operator==(const EnvVar& a, const EnvVar& b) { return a.EnvVar == b.EnvVar; }

// ---------------------------------------------------------------------------
// kubeadm records.

// BootstrapToken: one bootstrap token, stored as a Secret in the cluster.
struct BootstrapToken {
  std::optional<std::string> Token;  // "abcdef.0123456789abcdef"
  std::string Description;
  // Optional, so an unset lifetime is left out rather than written as a zero duration; TTL and
  // Expires are stored independently, and either or both may be set.
  std::optional<util::Duration> TTL;
  std::optional<std::string> Expires;  // RFC 3339
  // An empty vector is Go's nil slice and is omitted, so neither usages nor groups can be written
  // as an explicit empty list.
  std::vector<std::string> Usages;
  std::vector<std::string> Groups;
  bool operator==(const BootstrapToken&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // Token alone has no omit rule, so an unset Token is still handed to the visitor instead of
    // being skipped like the others.
    v.Field("Token", "token", self.Token);
    v.Field("Description", "description", self.Description, util::kOmitEmpty);
    v.Field("TTL", "ttl", self.TTL, util::kOmitEmpty);
    v.Field("Expires", "expires", self.Expires, util::kOmitEmpty);
    v.Field("Usages", "usages", self.Usages, util::kOmitEmpty);
    v.Field("Groups", "groups", self.Groups, util::kOmitEmpty);
  }
};

// NodeRegistrationOptions: how a node registers (kubeadm init and join). An empty
// Taints list is Go's nil: kubeadm applies its default control-plane taint.
struct NodeRegistrationOptions {
  std::string Name;
  std::string CRISocket;
  // A vector cannot tell nil from an explicit empty list, and kOmitEmpty drops any empty vector,
  // so this record cannot ask for an empty taints list.
  std::vector<Taint> Taints;
  // std::map keeps keys sorted, so extra arguments reach the visitor in key order rather than the
  // order they were added; a repeated key overwrites the earlier value.
  std::map<std::string, std::string> KubeletExtraArgs;
  std::vector<std::string> IgnorePreflightErrors;
  std::string ImagePullPolicy;  // Always, IfNotPresent, Never
  // Three states: unset is omitted, while an explicit false and an explicit true are both written.
  std::optional<bool> ImagePullSerial;
  bool operator==(const NodeRegistrationOptions&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // Every member is omit-empty, so a default-built NodeRegistrationOptions hands the visitor
    // only empty values to skip.
    v.Field("Name", "name", self.Name, util::kOmitEmpty);
    v.Field("CRISocket", "criSocket", self.CRISocket, util::kOmitEmpty);
    v.Field("Taints", "taints", self.Taints, util::kOmitEmpty);
    v.Field("KubeletExtraArgs", "kubeletExtraArgs", self.KubeletExtraArgs, util::kOmitEmpty);
    v.Field("IgnorePreflightErrors", "ignorePreflightErrors", self.IgnorePreflightErrors, util::kOmitEmpty);
    v.Field("ImagePullPolicy", "imagePullPolicy", self.ImagePullPolicy, util::kOmitEmpty);
    v.Field("ImagePullSerial", "imagePullSerial", self.ImagePullSerial, util::kOmitEmpty);
  }
};

// APIEndpoint: address and port of one API server instance.
struct APIEndpoint {
  std::string AdvertiseAddress;
  // Zero by default, and kOmitEmpty drops zero, so an explicit port 0 cannot be written; any
  // nonzero value, such as 6443, is kept.
  int32_t BindPort = 0;
  bool operator==(const APIEndpoint&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("AdvertiseAddress", "advertiseAddress", self.AdvertiseAddress, util::kOmitEmpty);
    v.Field("BindPort", "bindPort", self.BindPort, util::kOmitEmpty);
  }
};

// Patches: directory of patches kubeadm applies to the components it deploys.
struct Patches {
  // Users hold Patches as an optional, so the record can tell "no patches" from "patches with an
  // empty directory", even though neither writes a directory key.
  std::string Directory;
  bool operator==(const Patches&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Directory", "directory", self.Directory, util::kOmitEmpty);
  }
};

// InitConfiguration: kubeadm init's runtime settings.
struct InitConfiguration {
  // Spelled kubeadm::TypeMeta because the member reuses the type name. It is embedded first, so
  // its keys are visited first and sit at the document's top level.
  kubeadm::TypeMeta TypeMeta;
  // One entry per token; an empty vector is omitted as a nil slice.
  std::vector<BootstrapToken> BootstrapTokens;
  // A plain member, not optional, so it always exists in the record; whether it appears is left to
  // the omit rule on its Field call.
  NodeRegistrationOptions NodeRegistration;
  APIEndpoint LocalAPIEndpoint;
  // Names of phases to skip; an empty list leaves skipPhases out.
  std::vector<std::string> SkipPhases;
  // Optional, so unset leaves patches out, while an engaged Patches is visited even if its
  // directory is empty.
  std::optional<kubeadm::Patches> Patches;
  bool operator==(const InitConfiguration&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Embed("TypeMeta", self.TypeMeta);
    v.Field("BootstrapTokens", "bootstrapTokens", self.BootstrapTokens, util::kOmitEmpty);
    v.Field("NodeRegistration", "nodeRegistration", self.NodeRegistration, util::kOmitEmpty);
    v.Field("LocalAPIEndpoint", "localAPIEndpoint", self.LocalAPIEndpoint, util::kOmitEmpty);
    v.Field("SkipPhases", "skipPhases", self.SkipPhases, util::kOmitEmpty);
    v.Field("Patches", "patches", self.Patches, util::kOmitEmpty);
  }
};

// ImageMeta: image repository and tag of a component kubeadm does not version.
struct ImageMeta {
  // Both strings are omit-empty, so a repository can be set without a tag, or the other way round,
  // and only the set one is written.
  std::string ImageRepository;
  std::string ImageTag;
  bool operator==(const ImageMeta&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("ImageRepository", "imageRepository", self.ImageRepository, util::kOmitEmpty);
    v.Field("ImageTag", "imageTag", self.ImageTag, util::kOmitEmpty);
  }
};

// LocalEtcd: the etcd that kubeadm runs on the control-plane nodes.
struct LocalEtcd {
  // Embedded, so imageRepository and imageTag sit beside dataDir rather than under a nested key;
  // spelled kubeadm::ImageMeta because the member reuses the type name.
  kubeadm::ImageMeta ImageMeta;
  std::string DataDir;
  // Sorted by argument name; an empty map is omitted.
  std::map<std::string, std::string> ExtraArgs;
  // Elements are the kubeadm EnvVar wrapper, so each entry carries exactly the keys of one
  // CoreEnvVar.
  std::vector<EnvVar> ExtraEnvs;
  // Extra names for the etcd server and peer certificates; empty lists are omitted.
  std::vector<std::string> ServerCertSANs;
  std::vector<std::string> PeerCertSANs;
  bool operator==(const LocalEtcd&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Embed("ImageMeta", self.ImageMeta);
    v.Field("DataDir", "dataDir", self.DataDir, util::kOmitEmpty);
    v.Field("ExtraArgs", "extraArgs", self.ExtraArgs, util::kOmitEmpty);
    v.Field("ExtraEnvs", "extraEnvs", self.ExtraEnvs, util::kOmitEmpty);
    v.Field("ServerCertSANs", "serverCertSANs", self.ServerCertSANs, util::kOmitEmpty);
    v.Field("PeerCertSANs", "peerCertSANs", self.PeerCertSANs, util::kOmitEmpty);
  }
};

// ExternalEtcd: an etcd cluster outside the control plane.
struct ExternalEtcd {
  // None of the four members is omit-empty, so endpoints and all three file paths are written even
  // when empty.
  std::vector<std::string> Endpoints;
  std::string CAFile;
  std::string CertFile;
  std::string KeyFile;
  bool operator==(const ExternalEtcd&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Endpoints", "endpoints", self.Endpoints);
    v.Field("CAFile", "caFile", self.CAFile);
    v.Field("CertFile", "certFile", self.CertFile);
    v.Field("KeyFile", "keyFile", self.KeyFile);
  }
};

// Etcd: local and external are mutually exclusive.
struct Etcd {
  // Both are optional and omit-empty. Nothing in this type checks the exclusivity stated above, so
  // the caller must set at most one.
  std::optional<LocalEtcd> Local;
  std::optional<ExternalEtcd> External;
  bool operator==(const Etcd&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Local", "local", self.Local, util::kOmitEmpty);
    v.Field("External", "external", self.External, util::kOmitEmpty);
  }
};

// Networking: the cluster's subnets and DNS domain.
struct Networking {
  // Subnets and domain stay as text and are not parsed or checked here; each empty string is
  // omitted.
  std::string ServiceSubnet;
  std::string PodSubnet;
  std::string DNSDomain;
  bool operator==(const Networking&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("ServiceSubnet", "serviceSubnet", self.ServiceSubnet, util::kOmitEmpty);
    v.Field("PodSubnet", "podSubnet", self.PodSubnet, util::kOmitEmpty);
    v.Field("DNSDomain", "dnsDomain", self.DNSDomain, util::kOmitEmpty);
  }
};

// HostPathMount: a host volume mounted into a control-plane component.
struct HostPathMount {
  // Name, HostPath and MountPath have no omit rule and are always written; a false ReadOnly and an
  // empty PathType drop out.
  std::string Name;
  std::string HostPath;
  std::string MountPath;
  // false is the default and is omitted, so only read-only mounts write the key.
  bool ReadOnly = false;
  std::string PathType;  // corev1.HostPathType: File, DirectoryOrCreate, ...
  bool operator==(const HostPathMount&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Name", "name", self.Name);
    v.Field("HostPath", "hostPath", self.HostPath);
    v.Field("MountPath", "mountPath", self.MountPath);
    v.Field("ReadOnly", "readOnly", self.ReadOnly, util::kOmitEmpty);
    v.Field("PathType", "pathType", self.PathType, util::kOmitEmpty);
  }
};

// ControlPlaneComponent: settings common to the control-plane components.
struct ControlPlaneComponent {
  // Used directly for ControllerManager and Scheduler and embedded in APIServer; arguments are
  // sorted by name, and an empty map is omitted.
  std::map<std::string, std::string> ExtraArgs;
  // Each mount is a full HostPathMount, whose own rules decide which keys it writes.
  std::vector<HostPathMount> ExtraVolumes;
  std::vector<EnvVar> ExtraEnvs;
  bool operator==(const ControlPlaneComponent&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("ExtraArgs", "extraArgs", self.ExtraArgs, util::kOmitEmpty);
    v.Field("ExtraVolumes", "extraVolumes", self.ExtraVolumes, util::kOmitEmpty);
    v.Field("ExtraEnvs", "extraEnvs", self.ExtraEnvs, util::kOmitEmpty);
  }
};

// APIServer: the API server's settings.
struct APIServer {
  // Embedded, so extraArgs, extraVolumes and extraEnvs sit beside certSANs inside apiServer;
  // spelled with kubeadm:: because the member reuses the type name.
  kubeadm::ControlPlaneComponent ControlPlaneComponent;
  std::vector<std::string> CertSANs;
  // Optional, so an unset timeout is omitted instead of being written as a zero duration.
  std::optional<util::Duration> TimeoutForControlPlane;
  bool operator==(const APIServer&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Embed("ControlPlaneComponent", self.ControlPlaneComponent);
    v.Field("CertSANs", "certSANs", self.CertSANs, util::kOmitEmpty);
    v.Field("TimeoutForControlPlane", "timeoutForControlPlane", self.TimeoutForControlPlane, util::kOmitEmpty);
  }
};

// DNS: the DNS add-on's image.
struct DNS {
  // Holds only the embedded image settings, so the repository and tag keys sit directly inside
  // dns; an all-empty ImageMeta leaves nothing there.
  kubeadm::ImageMeta ImageMeta;
  bool operator==(const DNS&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Embed("ImageMeta", self.ImageMeta);
  }
};

// ClusterConfiguration: cluster-wide kubeadm settings.
struct ClusterConfiguration {
  kubeadm::TypeMeta TypeMeta;
  // A plain member, so etcd settings always exist in the record; set one of Local or External
  // inside it.
  kubeadm::Etcd Etcd;
  kubeadm::Networking Networking;
  // Kept as text; nothing here parses it or compares it with the Version passed to
  // MarshalClusterConfiguration.
  std::string KubernetesVersion;
  // Free text, not checked here; an empty endpoint is omitted.
  std::string ControlPlaneEndpoint;
  kubeadm::APIServer APIServer;
  // ControllerManager and Scheduler share the ControlPlaneComponent type, so both take the same
  // three keys.
  kubeadm::ControlPlaneComponent ControllerManager;
  kubeadm::ControlPlaneComponent Scheduler;
  kubeadm::DNS DNS;
  std::string CertificatesDir;
  std::string ImageRepository;
  // Maps a gate name to on or off, sorted by name. A gate set to false is still an entry and is
  // kept; only an empty map is omitted.
  std::map<std::string, bool> FeatureGates;
  std::string ClusterName;
  bool operator==(const ClusterConfiguration&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // Calls follow member order, with TypeMeta first.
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

// BootstrapTokenDiscovery: token based discovery of the cluster by a joining node.
struct BootstrapTokenDiscovery {
  // A plain string with no omit rule, unlike BootstrapToken's optional Token, so an empty token is
  // still written.
  std::string Token;
  std::string APIServerEndpoint;
  std::vector<std::string> CACertHashes;  // "sha256:<hex>"
  // false by default and then omitted; only true is written.
  bool UnsafeSkipCAVerification = false;
  bool operator==(const BootstrapTokenDiscovery&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Token", "token", self.Token);
    v.Field("APIServerEndpoint", "apiServerEndpoint", self.APIServerEndpoint, util::kOmitEmpty);
    v.Field("CACertHashes", "caCertHashes", self.CACertHashes, util::kOmitEmpty);
    v.Field("UnsafeSkipCAVerification", "unsafeSkipCAVerification", self.UnsafeSkipCAVerification,
            util::kOmitEmpty);
  }
};

// KubeConfigAuthProvider: an authentication plugin of a generated kubeconfig.
struct KubeConfigAuthProvider {
  // Name has no omit rule; Config is a sorted map and is omitted when empty.
  std::string Name;
  std::map<std::string, std::string> Config;
  bool operator==(const KubeConfigAuthProvider&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Name", "name", self.Name);
    v.Field("Config", "config", self.Config, util::kOmitEmpty);
  }
};

// KubeConfigAuthExecEnv: an environment variable of an exec credential plugin.
struct KubeConfigAuthExecEnv {
  // Neither member has an omit rule, so an entry with an empty value still writes value.
  std::string Name;
  std::string Value;
  bool operator==(const KubeConfigAuthExecEnv&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Name", "name", self.Name);
    v.Field("Value", "value", self.Value);
  }
};

// KubeConfigAuthExec: an exec credential plugin of a generated kubeconfig.
struct KubeConfigAuthExec {
  // Command is always written; Args and Env keep their order as vectors and are omitted when
  // empty.
  std::string Command;
  std::vector<std::string> Args;
  std::vector<KubeConfigAuthExecEnv> Env;
  std::string APIVersion;
  // false is omitted, so only true appears.
  bool ProvideClusterInfo = false;
  bool operator==(const KubeConfigAuthExec&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Command", "command", self.Command);
    v.Field("Args", "args", self.Args, util::kOmitEmpty);
    v.Field("Env", "env", self.Env, util::kOmitEmpty);
    v.Field("APIVersion", "apiVersion", self.APIVersion, util::kOmitEmpty);
    v.Field("ProvideClusterInfo", "provideClusterInfo", self.ProvideClusterInfo, util::kOmitEmpty);
  }
};

// KubeConfigUser: the identity of a generated kubeconfig.
struct KubeConfigUser {
  // Both are optional and omit-empty; an engaged one is visited even if its own members are all
  // empty.
  std::optional<KubeConfigAuthProvider> AuthProvider;
  std::optional<KubeConfigAuthExec> Exec;
  bool operator==(const KubeConfigUser&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("AuthProvider", "authProvider", self.AuthProvider, util::kOmitEmpty);
    v.Field("Exec", "exec", self.Exec, util::kOmitEmpty);
  }
};

// KubeConfigCluster: how a generated kubeconfig reaches the cluster.
struct KubeConfigCluster {
  // Every member here is omit-empty, so an all-default cluster writes nothing inside cluster.
  std::string Server;
  std::string TLSServerName;
  // false is the default and is omitted; only true is written.
  bool InsecureSkipTLSVerify = false;
  std::string CertificateAuthorityData;  // Base64
  std::string ProxyURL;
  bool operator==(const KubeConfigCluster&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Server", "server", self.Server, util::kOmitEmpty);
    v.Field("TLSServerName", "tlsServerName", self.TLSServerName, util::kOmitEmpty);
    v.Field("InsecureSkipTLSVerify", "insecureSkipTLSVerify", self.InsecureSkipTLSVerify, util::kOmitEmpty);
    v.Field("CertificateAuthorityData", "certificateAuthorityData", self.CertificateAuthorityData,
            util::kOmitEmpty);
    v.Field("ProxyURL", "proxyURL", self.ProxyURL, util::kOmitEmpty);
  }
};

// FileDiscoveryKubeConfig: a kubeconfig generated for file based discovery.
struct FileDiscoveryKubeConfig {
  // Cluster is optional and omit-empty, while User is a plain member with no omit rule and is
  // always passed to the visitor.
  std::optional<KubeConfigCluster> Cluster;
  KubeConfigUser User;
  bool operator==(const FileDiscoveryKubeConfig&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Cluster", "cluster", self.Cluster, util::kOmitEmpty);
    v.Field("User", "user", self.User);
  }
};

// FileDiscovery: discovery through a kubeconfig file or URL.
struct FileDiscovery {
  // No omit rule, so the path is written even when empty, including when KubeConfig is set.
  std::string KubeConfigPath;
  std::optional<FileDiscoveryKubeConfig> KubeConfig;
  bool operator==(const FileDiscovery&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("KubeConfigPath", "kubeConfigPath", self.KubeConfigPath);
    v.Field("KubeConfig", "kubeConfig", self.KubeConfig, util::kOmitEmpty);
  }
};

// Discovery: how a joining node finds and trusts the cluster.
struct Discovery {
  // Both discovery kinds are optional and omit-empty; nothing here limits how many are engaged.
  std::optional<BootstrapTokenDiscovery> BootstrapToken;
  std::optional<FileDiscovery> File;
  std::string TLSBootstrapToken;
  // Optional, so an unset timeout is omitted rather than written as zero.
  std::optional<util::Duration> Timeout;
  bool operator==(const Discovery&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("BootstrapToken", "bootstrapToken", self.BootstrapToken, util::kOmitEmpty);
    v.Field("File", "file", self.File, util::kOmitEmpty);
    v.Field("TLSBootstrapToken", "tlsBootstrapToken", self.TLSBootstrapToken, util::kOmitEmpty);
    v.Field("Timeout", "timeout", self.Timeout, util::kOmitEmpty);
  }
};

// JoinControlPlane: the control-plane instance a joining master runs.
struct JoinControlPlane {
  // The only member; an APIEndpoint with an empty address and a zero port writes neither key.
  APIEndpoint LocalAPIEndpoint;
  bool operator==(const JoinControlPlane&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("LocalAPIEndpoint", "localAPIEndpoint", self.LocalAPIEndpoint, util::kOmitEmpty);
  }
};

// JoinConfiguration: kubeadm join's settings for one node.
struct JoinConfiguration {
  // Spelled kubeadm::TypeMeta because the member reuses the type name; it is embedded, so its keys
  // come first at the top level.
  kubeadm::TypeMeta TypeMeta;
  NodeRegistrationOptions NodeRegistration;
  std::string CACertPath;
  // A plain member, always present in the record; its Field call is omit-empty.
  kubeadm::Discovery Discovery;
  // Unset leaves controlPlane out; an engaged value is visited even when its endpoint is empty.
  std::optional<JoinControlPlane> ControlPlane;
  std::vector<std::string> SkipPhases;
  // Optional for the same reason as in InitConfiguration: unset and an empty directory stay apart
  // in the record.
  std::optional<kubeadm::Patches> Patches;
  bool operator==(const JoinConfiguration&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Embed("TypeMeta", self.TypeMeta);
    v.Field("NodeRegistration", "nodeRegistration", self.NodeRegistration, util::kOmitEmpty);
    v.Field("CACertPath", "caCertPath", self.CACertPath, util::kOmitEmpty);
    v.Field("Discovery", "discovery", self.Discovery, util::kOmitEmpty);
    v.Field("ControlPlane", "controlPlane", self.ControlPlane, util::kOmitEmpty);
    v.Field("SkipPhases", "skipPhases", self.SkipPhases, util::kOmitEmpty);
    v.Field("Patches", "patches", self.Patches, util::kOmitEmpty);
  }
};

// ---------------------------------------------------------------------------
// Kubelet record (kubelet.config.k8s.io/v1beta1) and the component-base types it holds.

// Logging output routing of one format (component-base logs).
struct OutputRoutingOptions {
  // false is the default and is omitted.
  bool SplitStream = false;
  std::string InfoBufferSize;  // quantity
  bool operator==(const OutputRoutingOptions&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("SplitStream", "splitStream", self.SplitStream, util::kOmitEmpty);
    v.Field("InfoBufferSize", "infoBufferSize", self.InfoBufferSize, util::kOmitEmpty);
  }
};

// Only wraps OutputRoutingOptions; embedding puts splitStream and infoBufferSize directly under
// text.
struct TextOptions {
  kubeadm::OutputRoutingOptions OutputRoutingOptions;
  bool operator==(const TextOptions&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Embed("OutputRoutingOptions", self.OutputRoutingOptions);
  }
};

// Same shape as TextOptions, with the routing keys directly under json.
struct JSONOptions {
  kubeadm::OutputRoutingOptions OutputRoutingOptions;
  bool operator==(const JSONOptions&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Embed("OutputRoutingOptions", self.OutputRoutingOptions);
  }
};

// Text and JSON are plain members, each passed with its own omit rule.
struct FormatOptions {
  TextOptions Text;
  JSONOptions JSON;
  bool operator==(const FormatOptions&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Text", "text", self.Text, util::kOmitEmpty);
    v.Field("JSON", "json", self.JSON, util::kOmitEmpty);
  }
};

// One per-file verbosity setting.
struct VModuleItem {
  // Neither member has an omit rule, so a verbosity of 0 is still written for each pattern.
  std::string FilePattern;
  uint32_t Verbosity = 0;
  bool operator==(const VModuleItem&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("FilePattern", "filePattern", self.FilePattern);
    v.Field("Verbosity", "verbosity", self.Verbosity);
  }
};

// LoggingConfiguration (component-base logs/api/v1).
struct LoggingConfiguration {
  std::string Format;
  // No omit rule, so the flush frequency is written even when it is the zero duration.
  util::Duration FlushFrequency;
  // Also without an omit rule, so verbosity 0 is written rather than left out.
  uint32_t Verbosity = 0;
  // The vector keeps its order; an empty list is omitted.
  std::vector<VModuleItem> VModule;
  FormatOptions Options;
  bool operator==(const LoggingConfiguration&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Format", "format", self.Format, util::kOmitEmpty);
    v.Field("FlushFrequency", "flushFrequency", self.FlushFrequency);
    v.Field("Verbosity", "verbosity", self.Verbosity);
    v.Field("VModule", "vmodule", self.VModule, util::kOmitEmpty);
    v.Field("Options", "options", self.Options, util::kOmitEmpty);
  }
};

// TracingConfiguration (component-base tracing/api/v1).
struct TracingConfiguration {
  // Optional string, so unset (omitted) stays apart from an explicit empty endpoint.
  std::optional<std::string> Endpoint;
  // Optional, so an explicit rate of 0 per million is kept, while unset is omitted.
  std::optional<int32_t> SamplingRatePerMillion;
  bool operator==(const TracingConfiguration&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Endpoint", "endpoint", self.Endpoint, util::kOmitEmpty);
    v.Field("SamplingRatePerMillion", "samplingRatePerMillion", self.SamplingRatePerMillion, util::kOmitEmpty);
  }
};

// One file path; empty is omitted.
struct KubeletX509Authentication {
  std::string ClientCAFile;
  bool operator==(const KubeletX509Authentication&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("ClientCAFile", "clientCAFile", self.ClientCAFile, util::kOmitEmpty);
  }
};

// Enabled has three states; a zero CacheTTL counts as empty and is omitted.
struct KubeletWebhookAuthentication {
  std::optional<bool> Enabled;
  util::Duration CacheTTL;
  bool operator==(const KubeletWebhookAuthentication&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Enabled", "enabled", self.Enabled, util::kOmitEmpty);
    v.Field("CacheTTL", "cacheTTL", self.CacheTTL, util::kOmitEmpty);
  }
};

// Enabled has three states: unset is omitted, and an explicit false is kept.
struct KubeletAnonymousAuthentication {
  std::optional<bool> Enabled;
  bool operator==(const KubeletAnonymousAuthentication&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Enabled", "enabled", self.Enabled, util::kOmitEmpty);
  }
};

// None of the three parts has an omit rule, so x509, webhook and anonymous are each passed to the
// visitor even when their contents are empty.
struct KubeletAuthentication {
  KubeletX509Authentication X509;
  KubeletWebhookAuthentication Webhook;
  KubeletAnonymousAuthentication Anonymous;
  bool operator==(const KubeletAuthentication&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("X509", "x509", self.X509);
    v.Field("Webhook", "webhook", self.Webhook);
    v.Field("Anonymous", "anonymous", self.Anonymous);
  }
};

// Both durations are omit-empty, so a zero TTL is left out.
struct KubeletWebhookAuthorization {
  util::Duration CacheAuthorizedTTL;
  util::Duration CacheUnauthorizedTTL;
  bool operator==(const KubeletWebhookAuthorization&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("CacheAuthorizedTTL", "cacheAuthorizedTTL", self.CacheAuthorizedTTL, util::kOmitEmpty);
    v.Field("CacheUnauthorizedTTL", "cacheUnauthorizedTTL", self.CacheUnauthorizedTTL, util::kOmitEmpty);
  }
};

// Mode is omit-empty, but Webhook has no omit rule and is always passed to the visitor.
struct KubeletAuthorization {
  std::string Mode;  // AlwaysAllow, Webhook
  KubeletWebhookAuthorization Webhook;
  bool operator==(const KubeletAuthorization&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Mode", "mode", self.Mode, util::kOmitEmpty);
    v.Field("Webhook", "webhook", self.Webhook);
  }
};

// One string; empty is omitted.
struct MemorySwapConfiguration {
  std::string SwapBehavior;
  bool operator==(const MemorySwapConfiguration&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("SwapBehavior", "swapBehavior", self.SwapBehavior, util::kOmitEmpty);
  }
};

// Neither member has an omit rule, so priority 0 and 0 seconds are both written; seconds are
// int64_t, priority int32_t.
struct ShutdownGracePeriodByPodPriority {
  int32_t Priority = 0;
  int64_t ShutdownGracePeriodSeconds = 0;
  bool operator==(const ShutdownGracePeriodByPodPriority&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Priority", "priority", self.Priority);
    v.Field("ShutdownGracePeriodSeconds", "shutdownGracePeriodSeconds", self.ShutdownGracePeriodSeconds);
  }
};

// Optional duration, so an unset period is omitted rather than written as zero.
struct CrashLoopBackOffConfig {
  std::optional<util::Duration> MaxContainerRestartPeriod;
  bool operator==(const CrashLoopBackOffConfig&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("MaxContainerRestartPeriod", "maxContainerRestartPeriod", self.MaxContainerRestartPeriod,
            util::kOmitEmpty);
  }
};

// NumaNode and Limits have no omit rule, so node 0 and an empty limits map are both passed to the
// visitor; limit values are quantity text.
struct MemoryReservation {
  int32_t NumaNode = 0;
  std::map<std::string, std::string> Limits;  // resource name -> quantity
  bool operator==(const MemoryReservation&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("NumaNode", "numaNode", self.NumaNode);
    v.Field("Limits", "limits", self.Limits);
  }
};

// Optional, so an explicit 0 is kept and unset is omitted.
struct UserNamespaces {
  std::optional<int64_t> IDsPerPod;
  bool operator==(const UserNamespaces&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("IDsPerPod", "idsPerPod", self.IDsPerPod, util::kOmitEmpty);
  }
};

// KubeletConfiguration: the kubelet's configuration file.
struct KubeletConfiguration {
  // Spelled kubeadm::TypeMeta because the member reuses the type name; it is embedded first, so
  // its keys are at the top level.
  kubeadm::TypeMeta TypeMeta;
  // Members typed optional<bool> or an optional integer keep unset apart from false or zero: unset
  // is omitted, while an engaged false or 0 is kept as a set value.
  std::optional<bool> EnableServer;
  std::string StaticPodPath;
  std::string PodLogsDir;
  // Plain util::Duration members with kOmitEmpty cannot write an explicit zero, because a zero
  // duration counts as empty.
  util::Duration SyncFrequency;
  util::Duration FileCheckFrequency;
  util::Duration HTTPCheckFrequency;
  std::string StaticPodURL;
  // Maps a header name to its list of values, sorted by header name.
  std::map<std::string, std::vector<std::string>> StaticPodURLHeader;
  std::string Address;
  int32_t Port = 0;
  // A plain int32_t with kOmitEmpty, so 0 and unset are the same here and readOnlyPort: 0 cannot
  // be written.
  int32_t ReadOnlyPort = 0;
  std::string TLSCertFile;
  std::string TLSPrivateKeyFile;
  std::vector<std::string> TLSCipherSuites;
  // Curve identifiers as numbers, kept in order; an empty list is omitted.
  std::vector<int32_t> TLSCurvePreferences;
  std::string TLSMinVersion;
  bool RotateCertificates = false;
  bool ServerTLSBootstrap = false;
  // Authentication and Authorization are plain members whose Field calls have no omit rule, so
  // both are always passed to the visitor.
  KubeletAuthentication Authentication;
  KubeletAuthorization Authorization;
  // Optional, like the other QPS and port members below, so an explicit 0 survives.
  std::optional<int32_t> RegistryPullQPS;
  int32_t RegistryBurst = 0;
  std::string ImagePullCredentialsVerificationPolicy;
  std::vector<std::string> PreloadedImagesVerificationAllowlist;
  std::optional<int32_t> EventRecordQPS;
  int32_t EventBurst = 0;
  std::optional<bool> EnableDebuggingHandlers;
  bool EnableContentionProfiling = false;
  std::optional<int32_t> HealthzPort;
  std::string HealthzBindAddress;
  // Optional and signed, so negative adjustments fit and an explicit 0 is kept.
  std::optional<int32_t> OOMScoreAdj;
  std::string ClusterDomain;
  std::vector<std::string> ClusterDNS;
  util::Duration StreamingConnectionIdleTimeout;
  util::Duration NodeStatusUpdateFrequency;
  util::Duration NodeStatusReportFrequency;
  int32_t NodeLeaseDurationSeconds = 0;
  util::Duration ImageMinimumGCAge;
  util::Duration ImageMaximumGCAge;
  // Percent thresholds are optional, so 0 can be written explicitly.
  std::optional<int32_t> ImageGCHighThresholdPercent;
  std::optional<int32_t> ImageGCLowThresholdPercent;
  util::Duration VolumeStatsAggPeriod;
  std::string KubeletCgroups;
  std::string SystemCgroups;
  std::string CgroupRoot;
  std::optional<bool> CgroupsPerQOS;
  std::string CgroupDriver;
  std::string CPUManagerPolicy;
  std::optional<bool> SingleProcessOOMKill;
  std::map<std::string, std::string> CPUManagerPolicyOptions;
  util::Duration CPUManagerReconcilePeriod;
  util::Duration DRAManagerReconcilePeriod;
  std::string MemoryManagerPolicy;
  std::string TopologyManagerPolicy;
  std::string TopologyManagerScope;
  std::map<std::string, std::string> TopologyManagerPolicyOptions;
  std::map<std::string, std::string> QOSReserved;
  util::Duration RuntimeRequestTimeout;
  std::string HairpinMode;
  int32_t MaxPods = 0;
  std::string PodCIDR;
  // Optional int64_t, so unset is omitted and any set limit, negative included, is kept.
  std::optional<int64_t> PodPidsLimit;
  std::optional<std::string> ResolverConfig;
  bool RunOnce = false;
  std::optional<bool> CPUCFSQuota;
  // Optional, unlike the plain Duration members, so an explicit zero period is kept.
  std::optional<util::Duration> CPUCFSQuotaPeriod;
  std::optional<int32_t> NodeStatusMaxImages;
  // A plain int64_t with kOmitEmpty, so 0 is never written.
  int64_t MaxOpenFiles = 0;
  std::string ContentType;
  std::optional<int32_t> KubeAPIQPS;
  int32_t KubeAPIBurst = 0;
  std::optional<bool> SerializeImagePulls;
  std::optional<int32_t> MaxParallelImagePulls;
  std::map<std::string, std::string> EvictionHard;
  std::map<std::string, std::string> EvictionSoft;
  std::map<std::string, std::string> EvictionSoftGracePeriod;
  util::Duration EvictionPressureTransitionPeriod;
  int32_t EvictionMaxPodGracePeriod = 0;
  std::map<std::string, std::string> EvictionMinimumReclaim;
  std::optional<bool> MergeDefaultEvictionSettings;
  int32_t PodsPerCore = 0;
  std::optional<bool> EnableControllerAttachDetach;
  bool ProtectKernelDefaults = false;
  std::optional<bool> MakeIPTablesUtilChains;
  std::optional<int32_t> IPTablesMasqueradeBit;
  std::optional<int32_t> IPTablesDropBit;
  // Maps a gate name to on or off; an explicit false is an entry and is kept.
  std::map<std::string, bool> FeatureGates;
  std::optional<bool> FailSwapOn;
  // A plain struct passed with kOmitEmpty; its one string decides whether anything is inside.
  MemorySwapConfiguration MemorySwap;
  std::string ContainerLogMaxSize;
  std::optional<int32_t> ContainerLogMaxFiles;
  std::optional<int32_t> ContainerLogMaxWorkers;
  std::optional<util::Duration> ContainerLogMonitorInterval;
  std::string ConfigMapAndSecretChangeDetectionStrategy;
  std::map<std::string, std::string> SystemReserved;
  std::map<std::string, std::string> KubeReserved;
  std::string ReservedSystemCPUs;
  std::string ShowHiddenMetricsForVersion;
  std::string SystemReservedCgroup;
  std::string KubeReservedCgroup;
  std::vector<std::string> EnforceNodeAllocatable;
  std::vector<std::string> AllowedUnsafeSysctls;
  std::string VolumePluginDir;
  std::string ProviderID;
  bool KernelMemcgNotification = false;
  // Passed with kOmitEmpty, though its FlushFrequency and Verbosity carry no omit rule of their
  // own.
  LoggingConfiguration Logging;
  std::optional<bool> EnableSystemLogHandler;
  std::optional<bool> EnableSystemLogQuery;
  util::Duration ShutdownGracePeriod;
  util::Duration ShutdownGracePeriodCriticalPods;
  // Spelled with kubeadm:: because the member reuses the type name; the vector keeps its order.
  std::vector<kubeadm::ShutdownGracePeriodByPodPriority> ShutdownGracePeriodByPodPriority;
  CrashLoopBackOffConfig CrashLoopBackOff;
  std::vector<MemoryReservation> ReservedMemory;
  std::optional<bool> EnableProfilingHandler;
  std::optional<bool> EnableDebugFlagsHandler;
  std::optional<bool> SeccompDefault;
  // Optional double; the defaulted == compares it by value, so a NaN factor makes a record unequal
  // to itself.
  std::optional<double> MemoryThrottlingFactor;
  std::string MemoryReservationPolicy;
  // Uses the corev1 Taint above, so each entry follows that type's omit rules.
  std::vector<Taint> RegisterWithTaints;
  std::optional<bool> RegisterNode;
  // Optional struct: unset is omitted, and an engaged one is visited even if both of its members
  // are unset.
  std::optional<TracingConfiguration> Tracing;
  std::optional<bool> LocalStorageCapacityIsolation;
  std::string ContainerRuntimeEndpoint;
  std::string ImageServiceEndpoint;
  std::optional<bool> FailCgroupV1;
  std::optional<kubeadm::UserNamespaces> UserNamespaces;

  // Defaulted comparison over every member, in declaration order.
  bool operator==(const KubeletConfiguration&) const = default;

  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    using util::kOmitEmpty;
    v.Embed("TypeMeta", self.TypeMeta);
    v.Field("EnableServer", "enableServer", self.EnableServer, kOmitEmpty);
    v.Field("StaticPodPath", "staticPodPath", self.StaticPodPath, kOmitEmpty);
    v.Field("PodLogsDir", "podLogsDir", self.PodLogsDir, kOmitEmpty);
    v.Field("SyncFrequency", "syncFrequency", self.SyncFrequency, kOmitEmpty);
    v.Field("FileCheckFrequency", "fileCheckFrequency", self.FileCheckFrequency, kOmitEmpty);
    v.Field("HTTPCheckFrequency", "httpCheckFrequency", self.HTTPCheckFrequency, kOmitEmpty);
    v.Field("StaticPodURL", "staticPodURL", self.StaticPodURL, kOmitEmpty);
    v.Field("StaticPodURLHeader", "staticPodURLHeader", self.StaticPodURLHeader, kOmitEmpty);
    v.Field("Address", "address", self.Address, kOmitEmpty);
    v.Field("Port", "port", self.Port, kOmitEmpty);
    v.Field("ReadOnlyPort", "readOnlyPort", self.ReadOnlyPort, kOmitEmpty);
    v.Field("TLSCertFile", "tlsCertFile", self.TLSCertFile, kOmitEmpty);
    v.Field("TLSPrivateKeyFile", "tlsPrivateKeyFile", self.TLSPrivateKeyFile, kOmitEmpty);
    v.Field("TLSCipherSuites", "tlsCipherSuites", self.TLSCipherSuites, kOmitEmpty);
    v.Field("TLSCurvePreferences", "tlsCurvePreferences", self.TLSCurvePreferences, kOmitEmpty);
    v.Field("TLSMinVersion", "tlsMinVersion", self.TLSMinVersion, kOmitEmpty);
    v.Field("RotateCertificates", "rotateCertificates", self.RotateCertificates, kOmitEmpty);
    v.Field("ServerTLSBootstrap", "serverTLSBootstrap", self.ServerTLSBootstrap, kOmitEmpty);
    v.Field("Authentication", "authentication", self.Authentication);
    v.Field("Authorization", "authorization", self.Authorization);
    v.Field("RegistryPullQPS", "registryPullQPS", self.RegistryPullQPS, kOmitEmpty);
    v.Field("RegistryBurst", "registryBurst", self.RegistryBurst, kOmitEmpty);
    v.Field("ImagePullCredentialsVerificationPolicy", "imagePullCredentialsVerificationPolicy",
            self.ImagePullCredentialsVerificationPolicy, kOmitEmpty);
    v.Field("PreloadedImagesVerificationAllowlist", "preloadedImagesVerificationAllowlist",
            self.PreloadedImagesVerificationAllowlist, kOmitEmpty);
    v.Field("EventRecordQPS", "eventRecordQPS", self.EventRecordQPS, kOmitEmpty);
    v.Field("EventBurst", "eventBurst", self.EventBurst, kOmitEmpty);
    v.Field("EnableDebuggingHandlers", "enableDebuggingHandlers", self.EnableDebuggingHandlers, kOmitEmpty);
    v.Field("EnableContentionProfiling", "enableContentionProfiling", self.EnableContentionProfiling, kOmitEmpty);
    v.Field("HealthzPort", "healthzPort", self.HealthzPort, kOmitEmpty);
    v.Field("HealthzBindAddress", "healthzBindAddress", self.HealthzBindAddress, kOmitEmpty);
    v.Field("OOMScoreAdj", "oomScoreAdj", self.OOMScoreAdj, kOmitEmpty);
    v.Field("ClusterDomain", "clusterDomain", self.ClusterDomain, kOmitEmpty);
    v.Field("ClusterDNS", "clusterDNS", self.ClusterDNS, kOmitEmpty);
    v.Field("StreamingConnectionIdleTimeout", "streamingConnectionIdleTimeout",
            self.StreamingConnectionIdleTimeout, kOmitEmpty);
    v.Field("NodeStatusUpdateFrequency", "nodeStatusUpdateFrequency", self.NodeStatusUpdateFrequency, kOmitEmpty);
    v.Field("NodeStatusReportFrequency", "nodeStatusReportFrequency", self.NodeStatusReportFrequency, kOmitEmpty);
    v.Field("NodeLeaseDurationSeconds", "nodeLeaseDurationSeconds", self.NodeLeaseDurationSeconds, kOmitEmpty);
    v.Field("ImageMinimumGCAge", "imageMinimumGCAge", self.ImageMinimumGCAge, kOmitEmpty);
    v.Field("ImageMaximumGCAge", "imageMaximumGCAge", self.ImageMaximumGCAge, kOmitEmpty);
    v.Field("ImageGCHighThresholdPercent", "imageGCHighThresholdPercent", self.ImageGCHighThresholdPercent,
            kOmitEmpty);
    v.Field("ImageGCLowThresholdPercent", "imageGCLowThresholdPercent", self.ImageGCLowThresholdPercent,
            kOmitEmpty);
    v.Field("VolumeStatsAggPeriod", "volumeStatsAggPeriod", self.VolumeStatsAggPeriod, kOmitEmpty);
    v.Field("KubeletCgroups", "kubeletCgroups", self.KubeletCgroups, kOmitEmpty);
    v.Field("SystemCgroups", "systemCgroups", self.SystemCgroups, kOmitEmpty);
    v.Field("CgroupRoot", "cgroupRoot", self.CgroupRoot, kOmitEmpty);
    v.Field("CgroupsPerQOS", "cgroupsPerQOS", self.CgroupsPerQOS, kOmitEmpty);
    v.Field("CgroupDriver", "cgroupDriver", self.CgroupDriver, kOmitEmpty);
    v.Field("CPUManagerPolicy", "cpuManagerPolicy", self.CPUManagerPolicy, kOmitEmpty);
    v.Field("SingleProcessOOMKill", "singleProcessOOMKill", self.SingleProcessOOMKill, kOmitEmpty);
    v.Field("CPUManagerPolicyOptions", "cpuManagerPolicyOptions", self.CPUManagerPolicyOptions, kOmitEmpty);
    v.Field("CPUManagerReconcilePeriod", "cpuManagerReconcilePeriod", self.CPUManagerReconcilePeriod, kOmitEmpty);
    v.Field("DRAManagerReconcilePeriod", "draManagerReconcilePeriod", self.DRAManagerReconcilePeriod, kOmitEmpty);
    v.Field("MemoryManagerPolicy", "memoryManagerPolicy", self.MemoryManagerPolicy, kOmitEmpty);
    v.Field("TopologyManagerPolicy", "topologyManagerPolicy", self.TopologyManagerPolicy, kOmitEmpty);
    v.Field("TopologyManagerScope", "topologyManagerScope", self.TopologyManagerScope, kOmitEmpty);
    v.Field("TopologyManagerPolicyOptions", "topologyManagerPolicyOptions", self.TopologyManagerPolicyOptions,
            kOmitEmpty);
    v.Field("QOSReserved", "qosReserved", self.QOSReserved, kOmitEmpty);
    v.Field("RuntimeRequestTimeout", "runtimeRequestTimeout", self.RuntimeRequestTimeout, kOmitEmpty);
    v.Field("HairpinMode", "hairpinMode", self.HairpinMode, kOmitEmpty);
    v.Field("MaxPods", "maxPods", self.MaxPods, kOmitEmpty);
    v.Field("PodCIDR", "podCIDR", self.PodCIDR, kOmitEmpty);
    v.Field("PodPidsLimit", "podPidsLimit", self.PodPidsLimit, kOmitEmpty);
    // Its JSON name is resolvConf, not the lowercased Go name; keep this pair as it stands when
    // editing.
    v.Field("ResolverConfig", "resolvConf", self.ResolverConfig, kOmitEmpty);
    v.Field("RunOnce", "runOnce", self.RunOnce, kOmitEmpty);
    v.Field("CPUCFSQuota", "cpuCFSQuota", self.CPUCFSQuota, kOmitEmpty);
    v.Field("CPUCFSQuotaPeriod", "cpuCFSQuotaPeriod", self.CPUCFSQuotaPeriod, kOmitEmpty);
    v.Field("NodeStatusMaxImages", "nodeStatusMaxImages", self.NodeStatusMaxImages, kOmitEmpty);
    v.Field("MaxOpenFiles", "maxOpenFiles", self.MaxOpenFiles, kOmitEmpty);
    v.Field("ContentType", "contentType", self.ContentType, kOmitEmpty);
    v.Field("KubeAPIQPS", "kubeAPIQPS", self.KubeAPIQPS, kOmitEmpty);
    v.Field("KubeAPIBurst", "kubeAPIBurst", self.KubeAPIBurst, kOmitEmpty);
    v.Field("SerializeImagePulls", "serializeImagePulls", self.SerializeImagePulls, kOmitEmpty);
    v.Field("MaxParallelImagePulls", "maxParallelImagePulls", self.MaxParallelImagePulls, kOmitEmpty);
    v.Field("EvictionHard", "evictionHard", self.EvictionHard, kOmitEmpty);
    v.Field("EvictionSoft", "evictionSoft", self.EvictionSoft, kOmitEmpty);
    v.Field("EvictionSoftGracePeriod", "evictionSoftGracePeriod", self.EvictionSoftGracePeriod, kOmitEmpty);
    v.Field("EvictionPressureTransitionPeriod", "evictionPressureTransitionPeriod",
            self.EvictionPressureTransitionPeriod, kOmitEmpty);
    v.Field("EvictionMaxPodGracePeriod", "evictionMaxPodGracePeriod", self.EvictionMaxPodGracePeriod, kOmitEmpty);
    v.Field("EvictionMinimumReclaim", "evictionMinimumReclaim", self.EvictionMinimumReclaim, kOmitEmpty);
    v.Field("MergeDefaultEvictionSettings", "mergeDefaultEvictionSettings", self.MergeDefaultEvictionSettings,
            kOmitEmpty);
    v.Field("PodsPerCore", "podsPerCore", self.PodsPerCore, kOmitEmpty);
    v.Field("EnableControllerAttachDetach", "enableControllerAttachDetach", self.EnableControllerAttachDetach,
            kOmitEmpty);
    v.Field("ProtectKernelDefaults", "protectKernelDefaults", self.ProtectKernelDefaults, kOmitEmpty);
    v.Field("MakeIPTablesUtilChains", "makeIPTablesUtilChains", self.MakeIPTablesUtilChains, kOmitEmpty);
    v.Field("IPTablesMasqueradeBit", "iptablesMasqueradeBit", self.IPTablesMasqueradeBit, kOmitEmpty);
    v.Field("IPTablesDropBit", "iptablesDropBit", self.IPTablesDropBit, kOmitEmpty);
    v.Field("FeatureGates", "featureGates", self.FeatureGates, kOmitEmpty);
    v.Field("FailSwapOn", "failSwapOn", self.FailSwapOn, kOmitEmpty);
    v.Field("MemorySwap", "memorySwap", self.MemorySwap, kOmitEmpty);
    v.Field("ContainerLogMaxSize", "containerLogMaxSize", self.ContainerLogMaxSize, kOmitEmpty);
    v.Field("ContainerLogMaxFiles", "containerLogMaxFiles", self.ContainerLogMaxFiles, kOmitEmpty);
    v.Field("ContainerLogMaxWorkers", "containerLogMaxWorkers", self.ContainerLogMaxWorkers, kOmitEmpty);
    v.Field("ContainerLogMonitorInterval", "containerLogMonitorInterval", self.ContainerLogMonitorInterval,
            kOmitEmpty);
    v.Field("ConfigMapAndSecretChangeDetectionStrategy", "configMapAndSecretChangeDetectionStrategy",
            self.ConfigMapAndSecretChangeDetectionStrategy, kOmitEmpty);
    v.Field("SystemReserved", "systemReserved", self.SystemReserved, kOmitEmpty);
    v.Field("KubeReserved", "kubeReserved", self.KubeReserved, kOmitEmpty);
    v.Field("ReservedSystemCPUs", "reservedSystemCPUs", self.ReservedSystemCPUs, kOmitEmpty);
    v.Field("ShowHiddenMetricsForVersion", "showHiddenMetricsForVersion", self.ShowHiddenMetricsForVersion,
            kOmitEmpty);
    v.Field("SystemReservedCgroup", "systemReservedCgroup", self.SystemReservedCgroup, kOmitEmpty);
    v.Field("KubeReservedCgroup", "kubeReservedCgroup", self.KubeReservedCgroup, kOmitEmpty);
    v.Field("EnforceNodeAllocatable", "enforceNodeAllocatable", self.EnforceNodeAllocatable, kOmitEmpty);
    v.Field("AllowedUnsafeSysctls", "allowedUnsafeSysctls", self.AllowedUnsafeSysctls, kOmitEmpty);
    v.Field("VolumePluginDir", "volumePluginDir", self.VolumePluginDir, kOmitEmpty);
    v.Field("ProviderID", "providerID", self.ProviderID, kOmitEmpty);
    v.Field("KernelMemcgNotification", "kernelMemcgNotification", self.KernelMemcgNotification, kOmitEmpty);
    v.Field("Logging", "logging", self.Logging, kOmitEmpty);
    v.Field("EnableSystemLogHandler", "enableSystemLogHandler", self.EnableSystemLogHandler, kOmitEmpty);
    v.Field("EnableSystemLogQuery", "enableSystemLogQuery", self.EnableSystemLogQuery, kOmitEmpty);
    v.Field("ShutdownGracePeriod", "shutdownGracePeriod", self.ShutdownGracePeriod, kOmitEmpty);
    v.Field("ShutdownGracePeriodCriticalPods", "shutdownGracePeriodCriticalPods",
            self.ShutdownGracePeriodCriticalPods, kOmitEmpty);
    v.Field("ShutdownGracePeriodByPodPriority", "shutdownGracePeriodByPodPriority",
            self.ShutdownGracePeriodByPodPriority, kOmitEmpty);
    v.Field("CrashLoopBackOff", "crashLoopBackOff", self.CrashLoopBackOff, kOmitEmpty);
    v.Field("ReservedMemory", "reservedMemory", self.ReservedMemory, kOmitEmpty);
    v.Field("EnableProfilingHandler", "enableProfilingHandler", self.EnableProfilingHandler, kOmitEmpty);
    v.Field("EnableDebugFlagsHandler", "enableDebugFlagsHandler", self.EnableDebugFlagsHandler, kOmitEmpty);
    v.Field("SeccompDefault", "seccompDefault", self.SeccompDefault, kOmitEmpty);
    v.Field("MemoryThrottlingFactor", "memoryThrottlingFactor", self.MemoryThrottlingFactor, kOmitEmpty);
    v.Field("MemoryReservationPolicy", "memoryReservationPolicy", self.MemoryReservationPolicy, kOmitEmpty);
    v.Field("RegisterWithTaints", "registerWithTaints", self.RegisterWithTaints, kOmitEmpty);
    v.Field("RegisterNode", "registerNode", self.RegisterNode, kOmitEmpty);
    v.Field("Tracing", "tracing", self.Tracing, kOmitEmpty);
    v.Field("LocalStorageCapacityIsolation", "localStorageCapacityIsolation", self.LocalStorageCapacityIsolation,
            kOmitEmpty);
    // Apart from Authentication and Authorization, this is the only call in the list without an
    // omit rule, so an empty endpoint is still written.
    v.Field("ContainerRuntimeEndpoint", "containerRuntimeEndpoint", self.ContainerRuntimeEndpoint);
    v.Field("ImageServiceEndpoint", "imageServiceEndpoint", self.ImageServiceEndpoint, kOmitEmpty);
    v.Field("FailCgroupV1", "failCgroupV1", self.FailCgroupV1, kOmitEmpty);
    // Calls follow member order; a member added to the struct is visited only once a call for it
    // is added here too.
    v.Field("UserNamespaces", "userNamespaces", self.UserNamespaces, kOmitEmpty);
  }
};

}  // namespace apis::kubeadm
