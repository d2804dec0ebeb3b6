// The program-wide default kubeadm and kubelet records and the hardening tables
// applied to them by a secure install.
#pragma once

#include <cstddef>

#include "apis/kubeadm/types.h"

namespace apis::kubeadm {

inline constexpr const char* kKubeadmAPIVersion = "kubeadm.k8s.io/v1beta3";
inline constexpr const char* kKubeletAPIVersion = "kubelet.config.k8s.io/v1beta1";
inline constexpr const char* kInitConfigurationKind = "InitConfiguration";
inline constexpr const char* kJoinConfigurationKind = "JoinConfiguration";
inline constexpr const char* kClusterConfigurationKind = "ClusterConfiguration";
inline constexpr const char* kKubeletConfigurationKind = "KubeletConfiguration";

// Container runtime socket of every node.
inline constexpr const char* kCRISocket = "unix:///run/containerd/containerd.sock";
// Default Kubernetes release of a new cluster.
inline constexpr const char* kDefaultKubernetesVersion = "1.28.3";
// A node's providerID is this prefix followed by the node's UUID.
inline constexpr const char* kProviderIDPrefix = "ordan://";
// Port of the API server on each control-plane node.
inline constexpr int32_t kAPIServerBindPort = 6443;

// Fresh copies of the four default records.
InitConfiguration DefaultInitConfiguration();
JoinConfiguration DefaultJoinConfiguration();
ClusterConfiguration DefaultClusterConfiguration();
KubeletConfiguration DefaultKubeletConfiguration();

// Files on the control-plane nodes the hardened API server reads (written by the
// node configuration).
inline constexpr const char* kAuditPolicyFile = "/etc/kubernetes/audit_policy.yaml";
inline constexpr const char* kAuditLogDir = "/var/log/kube-api-audit/";
inline constexpr const char* kSecretsEncryptionFile = "/etc/kubernetes/secrets_encryption.yaml";

struct HardeningArg {
  const char* Name;
  const char* Value;
};

struct HardeningVolume {
  const char* Name;
  const char* HostPath;
  const char* MountPath;
  bool ReadOnly;
  const char* PathType;
};

// API server arguments of a secure install.
inline constexpr HardeningArg kSecureAPIServerExtraArgs[] = {
    {"tls-min-version", "VersionTLS13"},
    {"audit-policy-file", "/etc/kubernetes/audit_policy.yaml"},
    {"audit-log-mode", "batch"},
    {"audit-log-path", "/var/log/kube-api-audit/audit.log"},
    {"audit-log-maxage", "30"},
    {"audit-log-maxbackup", "10"},
    {"audit-log-maxsize", "100"},
    {"request-timeout", "60s"},
    {"encryption-provider-config", "/etc/kubernetes/secrets_encryption.yaml"},
    {"kubelet-certificate-authority", "/etc/kubernetes/pki/ca.crt"},
};

// API server host path mounts of a secure install, in the order they are added.
inline constexpr HardeningVolume kSecureAPIServerExtraVolumes[] = {
    {"audit", "/etc/kubernetes/audit_policy.yaml", "/etc/kubernetes/audit_policy.yaml", true, "File"},
    {"audit-log", "/var/log/kube-api-audit/", "/var/log/kube-api-audit/", false, "DirectoryOrCreate"},
    {"secret-encryption", "/etc/kubernetes/secrets_encryption.yaml", "/etc/kubernetes/secrets_encryption.yaml", true,
     "File"},
};

// Controller manager arguments of a secure install.
inline constexpr HardeningArg kSecureControllerManagerExtraArgs[] = {
    {"terminated-pod-gc-threshold", "10"},
    {"tls-min-version", "VersionTLS13"},
};

// The secrets-encryption key: kEncryptionKeyLength characters drawn from this
// alphabet, then Base64 encoded.
inline constexpr const char* kEncryptionKeyAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0987654321!@#$%^&*()_+[]{}";
inline constexpr size_t kEncryptionKeyLength = 32;

}  // namespace apis::kubeadm
