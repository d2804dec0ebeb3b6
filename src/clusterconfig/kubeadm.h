// The kubeadm configuration documents of a cluster: each kubeadm and kubelet record
// rendered as YAML holding only what the program set, the file for the first
// control-plane node (kubeadm init) and for every joining node (kubeadm join), the
// work-directory copy of the first, and the hardening of a secure install.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include "apis/kubeadm/types.h"
#include "clusterconfig/cluster.h"
#include "clusterconfig/inventory.h"
#include "nodeconfig/cluster_node.h"
#include "util/error.h"
#include "util/random.h"

namespace clusterconfig {

// Name of the first node's file in the work directory and its mode.
inline constexpr const char* KubeadmConfigFileName = "clusterconfig.yaml";
inline constexpr mode_t kubeadmConfigFilePermissions = 0744;

// Makes sure the cluster's join token and CA hash exist and writes them into the
// shared Join record's discovery section (UpdateClusterBootstrapTokens). It is
// called with the cluster's join mutex held and must not take it itself.
using BootstrapTokensUpdater = std::function<util::Error(Cluster&)>;

// Checks the cluster record before the first node's file is written.
using ClusterValidator = std::function<util::Error(Cluster&)>;

// The InitConfiguration document ("" when nothing differs from an empty record).
util::Expected<std::string> GetKubeadmInitConfiguration(const Cluster& cluster);
// The JoinConfiguration document of a node's own join record.
util::Expected<std::string> GetKubeadmJoinConfiguration(const Cluster& cluster,
                                                        const apis::kubeadm::JoinConfiguration& join);
// The ClusterConfiguration document.
util::Expected<std::string> GetKubeadmClusterConfiguration(const Cluster& cluster);
// The node's KubeletConfiguration document (providerID from the node's UUID); node may be null.
util::Expected<std::string> GetKubeadmKubeletConfiguration(const Cluster& cluster, const nodeconfig::ClusterNode* node);

// The file for the bootstrap master: Init, Cluster and its Kubelet documents.
util::Expected<std::string> GetKubeadmBootstrapNodeConfig(const Cluster& cluster);
// The cluster's join mutex (one process-wide mutex for a record that has none), taken
// around the join credentials and the copy of the shared Join record.
std::mutex& JoinMutex(Cluster& cluster);

// The file for a joining node: its Join copy (controlPlane for masters), Kubelet and
// Cluster documents. Refreshes the join credentials and copies Join under the
// cluster's join mutex; safe to call from concurrent join tasks.
util::Expected<std::string> GetKubeadmNonBootstrapConfig(Cluster& cluster, const nodeconfig::ClusterNode& node,
                                                         const BootstrapTokensUpdater& updateBootstrapTokens);

// Validates the cluster (Validate of the node inventory) and writes the bootstrap
// master's file to "clusterconfig.yaml" in the work directory (mode 0744), replacing
// an earlier copy. A dry run validates and builds the file but writes nothing.
util::Error GenerateAndSafeClusterConfig(Cluster& cluster, const ClusterValidator& validate = Validate);

// The program's random source and its type (util/random.h).
using util::RandomSource;
using util::SystemRandom;

// A secrets-encryption key: 32 characters drawn uniformly from the key alphabet,
// standard Base64 encoded.
util::Expected<std::string> GenerateEncryptionKey(const RandomSource& random = SystemRandom);

// Hardens the records for a secure install: sets Secure, adds the hardening API server
// and controller-manager arguments and API server volumes that are not there yet,
// turns on protectKernelDefaults and serverTLSBootstrap, and stores a new encryption
// key. Fails only when no key can be made; the records are then unchanged.
util::Error SecureClusterConfig(Cluster& cluster, const RandomSource& random = SystemRandom);

}  // namespace clusterconfig
