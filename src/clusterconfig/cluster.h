// The record of one cluster for a whole run: node lists, kubeadm and kubelet
// records, service parameters, and the setters that validate input before it
// enters the record. Its stored fields form the cluster file "config.yml".
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "apis/kubeadm/types.h"
#include "clusterconfig/cluster_net.h"
#include "clusterconfig/cluster_paths.h"
#include "clusterconfig/proxy_logger.h"
#include "nodeconfig/cluster_node.h"
#include "systemservices/params/service_config_params.h"
#include "util/context.h"
#include "util/error.h"
#include "util/reflect.h"

namespace k8s {
class Client;
class RestConfig;
}  // namespace k8s

namespace systemservices {
class ServicesManager;
}  // namespace systemservices

namespace clusterconfig {

// Layout of the control plane; the value is the expected number of masters.
enum class ControlplaneType : unsigned {
  NotSet = 0,
  SingleNode = 1,
  HighlyAvailable = 3,
};

// Port added to an API endpoint given without one.
inline constexpr int DefaultAPIEndpointPort = 6443;
// Mode of the cluster file.
inline constexpr mode_t configFilePermissions = 0644;
// Mode of a created work directory.
inline constexpr mode_t workDirPermissions = 0744;
// Name of the cluster file in the work directory.
inline constexpr const char* ClusterConfigFileName = "config.yml";
// Root of the system's time-zone database.
inline constexpr const char* ZoneInfoRoot = "/usr/share/zoneinfo";

// "узлы должны быть уникальны"
extern const util::Error ErrNonUniqNode;

// The nodes an installation was given (management addresses, inventory order). The
// running cluster is what later commands learn their nodes from; this list serves the
// removal of a cluster whose installation stopped before its API could be used.
struct InstalledNodes {
  std::vector<std::string> Masters;
  std::vector<std::string> Workers;

  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Masters", "masters", self.Masters);
    v.Field("Workers", "workers", self.Workers);
  }
};

class Cluster {
 public:
  Cluster() = default;

  // Fields in table order. Lower-case ones are run-time state, never stored.
  ControlplaneType ControlplaneHAType = ControlplaneType::NotSet;
  std::vector<nodeconfig::ClusterNode> MasterNodes;
  std::vector<nodeconfig::ClusterNode> WorkerNodes;
  std::string SSHPrivateKey;
  std::string SSHPrivateKeyData;
  std::string SSHUser;
  apis::kubeadm::InitConfiguration Init;
  apis::kubeadm::JoinConfiguration Join;
  apis::kubeadm::KubeletConfiguration Kubelet;
  apis::kubeadm::ClusterConfiguration ClusterConfig;
  std::string bootsrapToken;
  std::string kubeCertificateHash;
  bool Secure = false;
  std::string EncryptionConfiguration;
  bool DryRun = false;
  std::string TimeZone;
  std::vector<std::string> NtpServers;
  std::shared_ptr<k8s::Client> remoteCtrlClient;
  std::shared_ptr<k8s::RestConfig> remoteRESTConfig;
  std::optional<util::Context> ctx;
  std::string workDir;
  std::shared_ptr<ProxyLogger> LoggerProxy;
  std::map<std::string, std::string> certFiles;
  bool SkipNodeCheck = false;
  systemservices::params::ServiceConfigParams ServicesConfig;
  std::shared_ptr<systemservices::ServicesManager> systemServices;
  bool SELinuxEnabled = false;
  InstalledNodes Nodes;
  // Guards bootsrapToken, kubeCertificateHash and the shared join record while
  // node tasks refresh them; copies of the record share it.
  std::shared_ptr<std::mutex> joinMutex = std::make_shared<std::mutex>();

  // Stored fields, in the order of the cluster file.
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("ControlplaneHAType", "controlplanehatype", self.ControlplaneHAType);
    v.Field("SSHPrivateKey", "sshprivatekey", self.SSHPrivateKey);
    v.Field("SSHUser", "sshuser", self.SSHUser);
    v.Field("Init", "init", self.Init);
    v.Field("Join", "join", self.Join);
    v.Field("Kubelet", "kubelet", self.Kubelet);
    v.Field("ClusterConfig", "clusterconfig", self.ClusterConfig);
    v.Field("Secure", "secure", self.Secure);
    v.Field("TimeZone", "timezone", self.TimeZone);
    v.Field("NtpServers", "ntpservers", self.NtpServers);
    v.Field("ServicesConfig", "servicesconfig", self.ServicesConfig);
    v.Field("SELinuxEnabled", "selinuxenabled", self.SELinuxEnabled);
    v.Field("Nodes", "nodes", self.Nodes);
  }

  // Control-plane layout (no validation here).
  void SetControlplaneHighlyAvailable();
  void SetControlplaneSingleNode();
  bool IsControlplaneHighlyAvailable() const;
  int GetControlplaneExpectedNodesCount() const;

  // Validated name into ClusterConfig.ClusterName and ServicesConfig.ClusterName.
  util::Error SetClusterName(const std::string& name);
  std::string GetClusterName() const;

  // "host" or "host:port" (6443 added when absent) into both endpoint fields; the
  // resolved host becomes ClusterAPIVIP and is appended to the API server's certSANs.
  util::Error SetClusterEndpoint(const std::string& address);
  std::string GetClusterEndpoint() const;
  // Host of the endpoint: up to its first ':', or what the brackets of an IPv6 address hold.
  std::string GetClusterEndpointAddress() const;
  // ClusterAPIVIP, resolved from the endpoint and stored when empty ("" on failure).
  std::string GetClusterEndpointIP();

  util::Error SetPodSubnet(const std::string& subnet);
  util::Error SetServiceSubnet(const std::string& subnet);
  // Accepts exactly the zone names of the system's time-zone database.
  util::Error SetTimeZone(const std::string& zone);
  // Splits at every ',' (no trimming, empty items kept); "" gives an empty list.
  void SetNTPServers(const std::string& servers);

  // Stores host[:port] of the address and checks the registry supports the release
  // (network request) unless it is the exempt registry.
  util::Error SetSystemRegistry(const std::string& address);
  // Stored registry, or the built-in default registry when empty.
  std::string GetSystemRegistry() const;
  bool IsDefaultRepo() const;
  util::Error SetRemoteMonitoringEndpoint(const std::string& address);

  // Absolute path into SSHPrivateKey and the file's content into SSHPrivateKeyData.
  util::Error SetSSHPrivateKey(const std::string& path);

  // The run's context (a fresh background context when none is set).
  util::Context GetContext();

  // Single-node cluster without endpoint: the bootstrap master's address becomes it.
  util::Error SetUpDefaults();

  // Replaces the logger with a new one with these flags, writing to `out`.
  void InitLogger(bool debug, bool quiet, std::FILE* out = stdout);

  // Work directory: base "" = cwd/.<cluster name>; relative base joined to cwd.
  // setAsideEarlier moves the files an earlier run left in it into a subdirectory
  // named after the time of this run (SetAsideEarlierRun, workdir.h) and says so.
  // In a dry run only the path is stored: nothing is created or moved.
  util::Error SetupWorkDir(const std::string& base, bool setAsideEarlier);
  std::string GetWorkDir() const { return workDir; }
  // Writes config.yml in the work directory (replaced atomically, mode 0644).
  util::Error Save() const;
  // The cluster file's text.
  util::Expected<std::string> Marshal() const;
  // Multi-line description of the cluster and its nodes.
  std::string Description() const;
  // Writes Description as one info entry; fails without a logger.
  util::Error OutputToLogClusterDescription() const;
};

// A new record with the program's defaults and a quiet logger.
Cluster NewClusterConfig();

// Reads <dir>/config.yml; the record's work directory becomes dir.
util::Expected<Cluster> ClusterConfigFromFile(const std::string& dir);
// Parses a cluster file's bytes into a new record (unknown keys ignored).
util::Expected<Cluster> LoadClusterConfig(const std::string& data);
}  // namespace clusterconfig
