// Access to the running cluster: the administrator's kubeconfig made on the
// bootstrap node, the cluster client built from it, the approval of the kubelets'
// serving-certificate requests, and the node list read from the cluster.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "clusterconfig/cluster.h"
#include "clusterconfig/inventory.h"
#include "k8s/client.h"
#include "k8s/poll.h"
#include "util/context.h"
#include "util/error.h"

namespace clusterconfig {

// "clusteradmin.conf" in the work directory.
inline constexpr const char* ClusterAdminConfigFileName = "clusteradmin.conf";
inline constexpr const char* ClusterAdminUserName = "ordan";
inline constexpr const char* ClusterAdminRoleName = "cluster-admin";
// Files on the bootstrap node: the init configuration and the node's admin kubeconfig.
inline constexpr const char* NodeKubeadmConfigPath = "/root/kubeadmconfig.yaml";
inline constexpr const char* NodeAdminKubeconfigPath = "/etc/kubernetes/admin.conf";
inline constexpr const char* KubeletServingSignerName = "kubernetes.io/kubelet-serving";

// Connection attempts of the cluster client: every Interval, the first one Interval
// after the start, while the API server gives no answer, up to Timeout.
struct ClientPolling {
  std::chrono::milliseconds Interval = std::chrono::seconds(5);
  std::chrono::milliseconds Timeout = std::chrono::seconds(180);
  k8s::Sleeper* Sleeper = nullptr;  // nullptr = real time
};

// Passes of SignCSR: a pause of Interval between passes, at most MaxPasses passes
// (86 passes at 7 s: about ten minutes).
struct CSRSigning {
  std::chrono::milliseconds Interval = std::chrono::seconds(7);
  int MaxPasses = 86;
  k8s::Sleeper* Sleeper = nullptr;  // nullptr = real time
};

// Makes the user's client certificate kubeconfig on the bootstrap node, binds the user
// to the cluster role there, and writes the kubeconfig to `path` (mode 0600).
util::Error GetOrCreateAdminUserConfigFile(Cluster& c, const util::Context& ctx, const std::string& user,
                                           const std::string& role, const std::string& path);
// <work directory>/clusteradmin.conf
std::string GetClusterClientConfigFilepath(const Cluster& c);
// The kubeconfig bytes of "clusteradmin.conf", made on the bootstrap node when the file is absent.
util::Expected<std::string> GetClusterClientConfig(Cluster& c);
// Builds the cluster client (dry-run wrapped in a dry run) and its REST settings into the record.
util::Error CreateClusterClientFromKubeconfig(Cluster& c, const std::string& kubeconfig,
                                              const ClientPolling& polling = {});
// Sets the cluster client from "clusteradmin.conf" unless one is set.
util::Error SetupClusterClient(Cluster& c, const ClientPolling& polling = {});
// Stores the client in the record.
void SetClusterClient(Cluster& c, k8s::ClientPtr client);
// The client, or "клиент для кластера не установлен".
util::Expected<k8s::ClientPtr> GetClusterClient(const Cluster& c);
// Approves the pending kubelet-serving certificate requests that a Node of the cluster
// makes for itself (its kubelet's user and group, a serving certificate's usages, only
// the node's name and the addresses its Node reports), pass after pass, until two
// approvals were sent in all, or every cluster Node has an approved serving request, or
// MaxPasses passes were made (an error then). Any other request stays pending and is
// logged once at debug level.
util::Error SignCSR(Cluster& c, const CSRSigning& signing = {});

// The approval condition written onto a request (last update time = now).
nlohmann::json CSRApprovalCondition();
// The scheme of the cluster client: core, apps, batch, the operator's and the node agent's groups.
k8s::Scheme ClusterClientScheme();

// The cluster's Node objects as the inventory reads them.
util::Expected<std::vector<KubeNode>> ListClusterNodes(Cluster& c);
// Connects the cluster client and marks or adds every Node of the running cluster.
util::Error UpdateNodesState(Cluster& c, const RemoteHostFactory& newHost = NewRemoteHost);

}  // namespace clusterconfig
