// Pieces of a node's initial configuration item, computed from a few facts about
// the node (type, operating system, release, kernel, interface) and the cluster
// (registry, API address, kube-vip, hardening). Every function is pure.
//
// "registry" is the cluster's system registry address (host[:port]); "default
// registry" is the built-in default registry address (settings::kDefaultRegistry).
#pragma once

#include <string>
#include <vector>

#include "apis/nodeconfig/types.h"

namespace ncigenerator {

namespace v1 = apis::v1beta2;

inline constexpr const char* KubernetesCNIVersion = "1.1.1";
inline constexpr const char* CriToolsVersion = "1.28.0";
inline constexpr const char* CriContainerdVersion = "1.6.24";
inline constexpr const char* PauseImageTag = "3.9";
inline constexpr const char* KubeVipImage = "/kube-vip:v0.5.11";  // after the default registry
inline constexpr const char* RpmReleaseSuffix = "%s-0";
inline constexpr const char* DebRevisionSuffix = "%s-00";

inline constexpr const char* KubeVipManifestPath = "/etc/kubernetes/manifests/kube-vip.yaml";
inline constexpr const char* SecretsEncryptionPath = "/etc/kubernetes/secrets_encryption.yaml";
inline constexpr const char* AuditPolicyPath = "/etc/kubernetes/audit_policy.yaml";
inline constexpr const char* ContainerdConfigPath = "/etc/containerd/config.toml";
inline constexpr const char* CiliumRpFilterPath = "/etc/sysctl.d/99-override_cilium_rp_filter.conf";

// Files of a node in order: the kube-vip manifest and its directories (masters with
// kube-vip), the hardening files (secure; the secrets-encryption file with the key on
// masters only), the containerd entries, and the
// reverse-path-filter override (redos, debian, ubuntu with a kernel "5.1*"/"6.1*").
// No file depends on `registry`; it is accepted so callers pass every fact alike.
std::vector<v1::File> GetNCIFiles(const std::string& nodeType, const std::string& os, const std::string& apiAddress,
                                  bool deployKubeVip, const std::string& iface, bool secure,
                                  const std::string& encryptionKey, const std::string& registry,
                                  const std::string& kernelVersion);

// containerd and kubelet, then the system's time service and firewall units, then
// the cloud-init unit of a template.
std::vector<v1::SystemdUnitConfig> GetNCISystemdUnits(const std::string& os, const std::string& nodeType);

// The system's Kubernetes and tool packages for Kubernetes version kubeVersion.
std::vector<v1::Package> GetNCIPackage(const std::string& nodeType, const std::string& os,
                                       const std::string& kubeVersion);

// The family's common repository and the system's own one, or none.
std::vector<v1::Repo> GetNCIRepo(const std::string& os, const std::string& release, const std::string& registry);

// systemd cgroups, the default registry's pause image, and images of the default
// registry pulled from `registry`.
v1::ContainerRuntimeConfig GetNCIRuntimeCfg(const std::string& defaultRegistry, const std::string& registry);

// Registry entry: images named after defaultRegistry are resolved and pulled from https://registry.
v1::ContainerRuntimeRegistry createRegistry(const std::string& defaultRegistry, const std::string& registry);

// The kube-vip static Pod manifest for the interface and the cluster API address.
v1::File getKubeVIPConfig(const std::string& iface, const std::string& apiAddress);

// containerd's directories, its config.toml and the etcd data directory.
std::vector<v1::File> getContainerdConfig();

// "/etc/kubernetes", the secrets-encryption configuration and the audit policy.
std::vector<v1::File> getSecureConfig(const std::string& encryptionKey);

// "https://<registry>/repository/<name>".
std::string getYumRepoURL(const std::string& name, const std::string& registry);

// The text of config.toml (exposed for its checks).
std::string ContainerdConfigText();

}  // namespace ncigenerator
