// Bring-up of a cluster from checked hosts: every new node gets its configuration
// through the node agent, kubeadm init runs on the bootstrap master, the cluster
// client is connected, every other node joins, and a cluster without workers frees
// its masters for ordinary workloads. Preparation and joining run one task per node.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "clusterconfig/access.h"
#include "clusterconfig/cluster.h"
#include "clusterconfig/proxy_logger.h"
#include "nodeconfig/cluster_node.h"
#include "util/error.h"

namespace clusterconfig {

// Files a joining control-plane node needs from the bootstrap node, in reading order.
inline constexpr std::array<const char*, 8> ClusterCertFiles = {
    "/etc/kubernetes/pki/ca.crt",           "/etc/kubernetes/pki/ca.key",
    "/etc/kubernetes/pki/sa.key",           "/etc/kubernetes/pki/sa.pub",
    "/etc/kubernetes/pki/front-proxy-ca.crt", "/etc/kubernetes/pki/front-proxy-ca.key",
    "/etc/kubernetes/pki/etcd/ca.crt",      "/etc/kubernetes/pki/etcd/ca.key",
};

// Commands run on the bootstrap node for the join credentials.
inline constexpr const char* TokenCreateCommand = "sudo kubeadm token create";
inline constexpr const char* CACertHashCommand =
    "sudo openssl x509 -in /etc/kubernetes/pki/ca.crt -pubkey -noout | openssl pkey -pubin -outform DER | "
    "openssl dgst -sha256";

// Path on the node -> file content.
using CertMap = std::map<std::string, std::string>;

// Hands every node in state "notincluster" its configuration item through the node
// agent, one task per node; all failures in one list error. Nothing in a dry run.
util::Error PrepareNodes(Cluster& c, const nodeconfig::StatusPolling& polling = {});

// kubeadm init on the bootstrap master, then the cluster client (SetupClusterClient).
// A dry run builds and logs the init file only, and connects a dry-run client when a
// cluster can be reached without changing anything: from the bootstrap node's admin
// kubeconfig (never from an earlier run's kubeconfig in the work directory).
util::Error BootstrapCluster(Cluster& c, const ClientPolling& polling = {});

// kubeadm join on every node but the bootstrap master, one task per node; the
// certificate map is read first. All failures in one list error. Nothing in a dry run.
util::Error JoinNodes(Cluster& c);

// Makes sure the join token and CA-key hash exist (each made once per run) and puts a
// fresh discovery record with them into the shared Join record. Takes the cluster's
// join mutex.
util::Error UpdateClusterBootstrapTokens(Cluster& c);
// The same for a caller that holds the join mutex: the updater that
// GetKubeadmNonBootstrapConfig calls.
util::Error UpdateClusterBootstrapTokensLocked(Cluster& c);

// The certificate files of the bootstrap node, read once per run and then cached; a
// failed read caches nothing.
util::Expected<CertMap> GetClusterCerts(Cluster& c);

// Without workers: removes the legacy master label and taint from every cluster Node.
// Nothing in a dry run or when the cluster has workers.
util::Error AdjustMasterLabelsAndTaintsToClusterConfig(Cluster& c);

namespace bringup_detail {

// Runs `task` for every node, each on its own copy and in its own thread, waits for
// all, and returns the delivered failures as one list error (completion order).
util::Error RunNodeTasks(std::vector<nodeconfig::ClusterNode> nodes,
                         const std::function<util::Error(nodeconfig::ClusterNode&)>& task);

// A node's result line: the host name and the outcome, "%-30s%-10s".
std::string ResultLine(const std::string& hostname, bool ok);

// Entries through the cluster's logger (nothing without one).
void Info(const Cluster& c, std::string_view msg, const LogFields& fields = {});
void Debug(const Cluster& c, std::string_view msg, const LogFields& fields = {});
// True when debug entries are written.
bool DebugOn(const Cluster& c);

}  // namespace bringup_detail

}  // namespace clusterconfig
