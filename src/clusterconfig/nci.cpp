/*
 * Builds the baseline configuration item for one node and encodes it as JSON. The node's
 * operating-system string selects certificates, kernel arguments, the time-service configuration
 * path, the SELinux mode and the iptables flush. The ncigenerator functions supply files,
 * repositories, packages, runtime configuration and systemd units from the node type, OS and
 * registry. Fixed parts are added as well: the br_netfilter module, sysctl values, swap and the
 * etcd user. The node and template variants differ only in whether kernel arguments are included.
 */
#include "clusterconfig/nci.h"

#include "apis/json/codec.h"
#include "clusterconfig/cluster_net.h"
#include "ncigenerator/ncigenerator.h"
#include "util/build_settings.h"

namespace clusterconfig {

namespace v1 = apis::v1beta2;

namespace {

// The cluster API address without changing the record: the stored VIP, else the
// endpoint's host resolved now ("" when it does not resolve).
std::string ClusterAPIAddress(const Cluster& c) {
  // GetIP is called on the endpoint only when no VIP is stored; an unresolved host yields an empty
  // address.
  if (!c.ServicesConfig.ClusterAPIVIP.empty()) return c.ServicesConfig.ClusterAPIVIP;
  auto ip = GetIP(c.GetClusterEndpointAddress());
  return ip ? *ip : std::string();
}

std::vector<v1::Certificate> Certificates(const Cluster& c, const std::string& os) {
  std::vector<v1::Certificate> certs;
  // For this one OS value a certificate is listed with Exist set to false.
  if (os == "Astra Linux (Orel)") {
    v1::Certificate expired;
    expired.Name = "mozilla/DST_Root_CA_X3.crt";
    expired.Exist = false;
    certs.push_back(expired);
  }
  // A non-default repository adds the registry's certificate, fetched from the system registry
  // address.
  if (!c.ServicesConfig.IsDefaultRepo()) {
    v1::Certificate registry;
    registry.Name = "ordan.crt";
    registry.URL = c.GetSystemRegistry();
    registry.Exist = true;
    certs.push_back(registry);
  }
  return certs;
}

std::vector<v1::KernelArgument> KernelArguments(const std::string& os) {
  const char* value = nullptr;
  // Only these two OS values get a kernel argument, each a single GRUB_CMDLINE_LINUX_DEFAULT
  // entry; any other OS gets an empty list.
  if (os == "redos") value = "systemd.unified_cgroup_hierarchy=0";
  if (os == "debian") value = "quiet systemd.unified_cgroup_hierarchy=0";
  if (!value) return {};
  v1::KernelArgument arg;
  arg.Param = "GRUB_CMDLINE_LINUX_DEFAULT";
  arg.Value = value;
  arg.Exist = true;
  return {arg};
}

bool FlushesIptables(const std::string& os) {
  return os == "ol" || os == "rels" || os == "rhel" || os == "redos" || os == "rocky" || os == "debian";
}

}  // namespace

v1::NodeConfigItem BuildNCI(const Cluster& cluster, nodeconfig::ClusterNode node, bool withKernelArguments,
                            std::chrono::system_clock::time_point now) {
  const std::string registry = cluster.GetSystemRegistry();
  const std::string& os = node.OperatingSystem;

  v1::NodeConfigItem item;
  item.ObjectMeta.Name = NCIName;
  item.ObjectMeta.CreationTimestamp = v1::Time::FromTimePoint(now);
  v1::NodeConfigItemSpec& spec = item.Spec;

  spec.Certificates = Certificates(cluster, os);
  // The API address, keepalived flag, secure flag and encryption key all come from the cluster.
  // The interface and kernel version come from the node.
  spec.Files = ncigenerator::GetNCIFiles(node.Type, os, ClusterAPIAddress(cluster),
                                         cluster.ServicesConfig.DeployKeepalived, node.EthernetInterface,
                                         cluster.Secure, cluster.EncryptionConfiguration, registry,
                                         node.KernelVersion);
  // Repositories depend on the OS release as well as the OS.
  spec.Repositories = ncigenerator::GetNCIRepo(os, node.OperatingSystemRelease, registry);
  spec.Packages = ncigenerator::GetNCIPackage(node.Type, os, NCIKubernetesVersion);

  v1::NTP ntp;
  ntp.Servers = cluster.NtpServers;
  ntp.Timezone = cluster.TimeZone;
  // Only the "rhel" and "rocky" values use the chrony path; every other OS uses /etc/ntp.conf.
  ntp.NtpConf = (os == "rhel" || os == "rocky") ? "/etc/chrony.conf" : "/etc/ntp.conf";
  spec.NTP = ntp;

  // The runtime configuration receives both the built-in default registry and the cluster's
  // registry.
  spec.RuntimeCfg = ncigenerator::GetNCIRuntimeCfg(settings::kDefaultRegistry, registry);
  // Template items are built without kernel arguments.
  if (withKernelArguments) spec.KernelArguments = KernelArguments(os);

  v1::KernelModule brNetfilter;
  brNetfilter.Name = "br_netfilter";
  brNetfilter.AutoLoad = true;
  spec.KernelModules = {brNetfilter};

  v1::Sysctl sysctl;
  sysctl.File = "/etc/sysctl.d/90-ordan.conf";
  sysctl.Params = {
      {"net.ipv4.ip_forward", "1"}, {"net.bridge.bridge-nf-call-iptables", "1"}, {"vm.overcommit_memory", "1"},
      {"kernel.panic", "10"},       {"kernel.panic_on_oops", "1"},              {"vm.max_map_count", "262144"},
  };
  spec.Sysctl = sysctl;

  spec.SystemdUnits = ncigenerator::GetNCISystemdUnits(os, node.Type);
  spec.Swap = v1::Swap{};  // empty: swap off

  v1::User etcd;
  etcd.Username = "etcd";
  etcd.Group = "etcd";
  etcd.Shell = "/sbin/nologin";
  spec.Users = {etcd};

  v1::Selinux selinux;
  // Enforcing mode needs both SELinuxEnabled and the "redos" OS; every other case is permissive.
  selinux.Enforce = (cluster.SELinuxEnabled && os == "redos") ? v1::EnforceEnforcing : v1::EnforcePermissive;
  spec.Selinux = selinux;

  // Without a flush the Iptables field is left unset.
  if (FlushesIptables(os)) {
    v1::Iptables iptables;
    iptables.Flush = true;
    spec.Iptables = iptables;
  }
  return item;
}

namespace {

std::optional<std::string> Encode(const v1::NodeConfigItem& item) {
  auto text = apis::json::Marshal(item);
  // A failed Marshal is reduced to nullopt, and its error is dropped.
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

std::optional<std::string> GetNCIForNode(const Cluster& cluster, const nodeconfig::ClusterNode& node,
                                         std::chrono::system_clock::time_point now) {
  // The node is copied here because BuildNCI takes it by value.
  return Encode(BuildNCI(cluster, node, true, now));
}

std::optional<std::string> GetNCIForTemplate(const Cluster& cluster, const nodeconfig::ClusterNode& node,
                                             std::chrono::system_clock::time_point now) {
  return Encode(BuildNCI(cluster, node, false, now));
}

}  // namespace clusterconfig
