/*
 * Renders the kubeadm configuration documents for the bootstrap master and for joining nodes, and
 * writes the bootstrap file to the work directory. Each document is a YAML diff of a record
 * against an empty record of its kind, so only fields that differ from it appear.
 * GenerateAndSafeClusterConfig validates the cluster, joins the init, cluster and kubelet
 * documents of the bootstrap node, and writes them atomically. GetKubeadmNonBootstrapConfig
 * refreshes bootstrap tokens under the join mutex, copies the join record and tailors it per node.
 */
#include "clusterconfig/kubeadm.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>

#include "apis/kubeadm/defaults.h"
#include "apis/kubeadm/render.h"
#include "apis/kubeadm/version.h"
#include "clusterconfig/cluster_file_io.h"
#include "k8s/yamldiff.h"
#include "util/format.h"

namespace clusterconfig {

namespace kubeadm = apis::kubeadm;

namespace {

// Written between the documents of one file.
constexpr const char* kDocumentSeparator = "---\n";

// Renders a kubeadm record and an empty one of its kind for the cluster's Kubernetes
// version and keeps what differs, followed by the record's kind and apiVersion.
template <class R, class Marshal>
util::Expected<std::string> RenderKubeadmDocument(const Cluster& cluster, const R& record, Marshal marshal,
                                                  const char* kind) {
  // Both renderings below get this parsed version, so the record and its empty counterpart are
  // marshalled the same way.
  auto version = kubeadm::ParseTolerantVersion(cluster.ClusterConfig.KubernetesVersion);
  if (!version) return util::Errorf("ошибка парсинга версии kubernetes: %w", version.error());
  auto full = marshal(record, *version);
  if (!full) return util::Errorf("ошибка создания yaml для инициализации кластера: %w", full.error());
  // The empty record marshalled with the same version is the baseline that YamlDiff compares
  // against.
  auto empty = marshal(R{}, *version);
  if (!empty) return util::Errorf("ошибка создания yaml для инициализации кластера: %w", empty.error());
  std::string doc = k8s::YamlDiff(*full, *empty);
  // A record equal to the empty one yields an empty string with no kind or apiVersion, and callers
  // still join it between separators.
  if (doc.empty()) return doc;
  doc += std::string("kind: ") + kind + "\n";
  doc += std::string("apiVersion: ") + kubeadm::kKubeadmAPIVersion + "\n";
  return doc;
}


}  // namespace

util::Expected<std::string> GetKubeadmInitConfiguration(const Cluster& cluster) {
  return RenderKubeadmDocument(cluster, cluster.Init, kubeadm::MarshalInitConfiguration,
                               kubeadm::kInitConfigurationKind);
}

util::Expected<std::string> GetKubeadmJoinConfiguration(const Cluster& cluster,
                                                        const kubeadm::JoinConfiguration& join) {
  return RenderKubeadmDocument(cluster, join, kubeadm::MarshalJoinConfiguration, kubeadm::kJoinConfigurationKind);
}

util::Expected<std::string> GetKubeadmClusterConfiguration(const Cluster& cluster) {
  return RenderKubeadmDocument(cluster, cluster.ClusterConfig, kubeadm::MarshalClusterConfiguration,
                               kubeadm::kClusterConfigurationKind);
}

util::Expected<std::string> GetKubeadmKubeletConfiguration(const Cluster& cluster,
                                                           const nodeconfig::ClusterNode* node) {
  if (node == nullptr) return util::Error::New("ошибка получения узла кластера");
  kubeadm::KubeletConfiguration kubelet = cluster.Kubelet;
  std::string uuid = node->GetUUID();
  // A node with a UUID gets the prefix plus that UUID as ProviderID; without one, the ProviderID
  // copied from cluster.Kubelet stays.
  if (!uuid.empty()) kubelet.ProviderID = kubeadm::kProviderIDPrefix + uuid;
  auto full = kubeadm::MarshalKubeletConfiguration(kubelet);
  if (!full) return util::Errorf("ошибка создания yaml для kubelet кластера: %w", full.error());
  auto empty = kubeadm::MarshalKubeletConfiguration(kubeadm::KubeletConfiguration{});
  if (!empty) return util::Errorf("ошибка создания yaml для kubelet кластера: %w", empty.error());
  // Unlike RenderKubeadmDocument, nothing is appended after the diff.
  return k8s::YamlDiff(*full, *empty);
}

util::Expected<std::string> GetKubeadmBootstrapNodeConfig(const Cluster& cluster) {
  auto init = GetKubeadmInitConfiguration(cluster);
  if (!init) return util::Errorf("ошибка генерации конфигурации кластера: %w", init.error());
  auto clusterDoc = GetKubeadmClusterConfiguration(cluster);
  if (!clusterDoc) return util::Errorf("ошибка генерации конфигурации кластера: %w", clusterDoc.error());
  // Needs a master marked by SelectBootstrapNode; without one, the whole file fails.
  const nodeconfig::ClusterNode* bootstrap = GetBootstrapNode(cluster);
  if (bootstrap == nullptr) return util::Error::New("ошибка получения bootstrap-узла");
  // The kubelet rendering already names its failure "ошибка создания yaml для kubelet кластера".
  auto kubelet = GetKubeadmKubeletConfiguration(cluster, bootstrap);
  if (!kubelet) return kubelet.error();
  // File order: init, then cluster, then kubelet, separated by "---" lines.
  return *init + kDocumentSeparator + *clusterDoc + kDocumentSeparator + *kubelet;
}

std::mutex& JoinMutex(Cluster& cluster) {
  static std::mutex fallback;
  // Clusters without their own mutex all share one process-wide fallback, so their joins are
  // serialized together.
  return cluster.joinMutex ? *cluster.joinMutex : fallback;
}

util::Expected<std::string> GetKubeadmNonBootstrapConfig(Cluster& cluster, const nodeconfig::ClusterNode& node,
                                                         const BootstrapTokensUpdater& updateBootstrapTokens) {
  kubeadm::JoinConfiguration join;
  {
    // Token refresh and the copy of cluster.Join happen under one lock, so concurrent joins never
    // read a Join mid-update; the per-node edits below work on the copy outside the lock.
    std::lock_guard<std::mutex> lock(JoinMutex(cluster));
    // A missing updater is an error, not a skip: no join document is built without refreshed
    // tokens.
    util::Error err = updateBootstrapTokens
                          ? updateBootstrapTokens(cluster)
                          : util::Error::New("обновление токена подключения не настроено");
    if (err) return util::Errorf("ошибка получения токена подключения к кластеру: %w", err);
    join = cluster.Join;  // a deep copy: the node's own record
  }
  // Masters get a control-plane section advertising their own IPv4 on the API server bind port;
  // workers have it cleared in case the copied Join carries one.
  if (node.Type == nodeconfig::NodeTypeMaster) {
    kubeadm::JoinControlPlane cp;
    cp.LocalAPIEndpoint.AdvertiseAddress = node.IPv4.IP();
    cp.LocalAPIEndpoint.BindPort = kubeadm::kAPIServerBindPort;
    join.ControlPlane = cp;
  } else {
    join.ControlPlane.reset();
  }
  auto joinDoc = GetKubeadmJoinConfiguration(cluster, join);
  if (!joinDoc) return util::Errorf("ошибка создания yaml для присоединения узла к кластеру: %w", joinDoc.error());
  auto kubelet = GetKubeadmKubeletConfiguration(cluster, &node);
  if (!kubelet) return kubelet.error();
  auto clusterDoc = GetKubeadmClusterConfiguration(cluster);
  if (!clusterDoc) return util::Errorf("ошибка генерации конфигурации кластера: %w", clusterDoc.error());
  // The join order differs from the bootstrap file: join, then kubelet, then cluster.
  return *joinDoc + kDocumentSeparator + *kubelet + kDocumentSeparator + *clusterDoc;
}

util::Error GenerateAndSafeClusterConfig(Cluster& cluster, const ClusterValidator& validate) {
  // With no validator, the cluster is not checked.
  util::Error invalid = validate ? validate(cluster) : util::Error();
  if (invalid) return util::Errorf("ошибка проверки конфигурации кластера: %w", invalid);
  auto file = GetKubeadmBootstrapNodeConfig(cluster);
  if (!file) return util::Errorf("ошибка генерации конфигурации кластера: %w", file.error());
  // A dry run still renders everything, so rendering errors surface, but it writes no file.
  if (cluster.DryRun) return {};
  if (cluster.workDir.empty())
    return util::Errorf("ошибка записи файла конфигурации кластера: %w",
                        util::Error::New("рабочая директория не задана"));
  // The path is the work directory joined with KubeadmConfigFileName by "/".
  std::string path = cluster.workDir + "/" + KubeadmConfigFileName;
  // The file always has its own mode, whatever mode an earlier copy had.
  if (util::Error err = WriteFileAtomic(path, *file, kubeadmConfigFilePermissions, util::ExistingMode::Replace))
    return util::Errorf("ошибка записи файла конфигурации кластера: %w", err);
  return {};
}

}  // namespace clusterconfig
