// Construction, defaults and setters of the cluster record.
#include "clusterconfig/cluster.h"

#include "apis/kubeadm/defaults.h"
#include "clusterconfig/cluster_file_io.h"
#include "clusterconfig/cluster_timezone.h"
#include "util/build_settings.h"
#include "util/format.h"
#include "util/text.h"
#include "util/url_text.h"
#include "validator/registry_trust.h"
#include "validator/validator.h"
#include "util/interrupt.h"

namespace clusterconfig {

const util::Error ErrNonUniqNode = util::Error::New("узлы должны быть уникальны");

// Only the fields set here differ from a default-constructed Cluster; the logger starts quiet and
// without debug (InitLogger(false, true)).
Cluster NewClusterConfig() {
  Cluster c;
  c.Init = apis::kubeadm::DefaultInitConfiguration();
  c.Join = apis::kubeadm::DefaultJoinConfiguration();
  c.Kubelet = apis::kubeadm::DefaultKubeletConfiguration();
  c.ClusterConfig = apis::kubeadm::DefaultClusterConfiguration();
  c.ServicesConfig.SystemRegistry = settings::kDefaultRegistry;
  c.ctx = util::RootContext();
  c.TimeZone = "Europe/Moscow";
  c.NtpServers.clear();
  c.InitLogger(false, true);
  return c;
}

void Cluster::SetControlplaneHighlyAvailable() {
  ControlplaneHAType = ControlplaneType::HighlyAvailable;
  // The count matches the enum value: 3 here, 1 for SingleNode below.
  ServicesConfig.ControlPlaneNodes = 3;
}

void Cluster::SetControlplaneSingleNode() {
  ControlplaneHAType = ControlplaneType::SingleNode;
  ServicesConfig.ControlPlaneNodes = 1;
}

bool Cluster::IsControlplaneHighlyAvailable() const { return ControlplaneHAType == ControlplaneType::HighlyAvailable; }

int Cluster::GetControlplaneExpectedNodesCount() const { return ServicesConfig.ControlPlaneNodes; }

util::Error Cluster::SetClusterName(const std::string& name) {
  if (name.empty()) return util::Errorf("имя кластера не может быть пустым");
  if (auto err = validator::ValidateClusterName(name)) return err;
  ClusterConfig.ClusterName = name;
  ServicesConfig.ClusterName = name;
  return {};
}

std::string Cluster::GetClusterName() const { return ClusterConfig.ClusterName; }

util::Error Cluster::SetClusterEndpoint(const std::string& address) {
  const auto parts = util::Split(address, ":");
  // More than one ':' is refused, which also refuses a bare IPv6 address; the port text is not
  // checked here.
  if (parts.size() > 2) return util::Errorf("некорректный адрес API кластера");
  std::string host = parts[0];
  // A dotted quad is kept in its normal form, so kubeadm and the certificates see the
  // address the user meant ("010.0.0.9" is 10.0.0.9).
  if (auto quad = validator::ParseDottedQuad(host, true)) host = validator::FormatIPv4(*quad);
  const std::string endpoint =
      parts.size() == 1 ? util::Sprintf("%s:%d", host, DefaultAPIEndpointPort) : host + ":" + parts[1];
  // Both endpoint fields are written before resolution, so a failing GetIP leaves the new endpoint
  // beside the old ClusterAPIVIP.
  ClusterConfig.ControlPlaneEndpoint = endpoint;
  ServicesConfig.ControlPlaneEndpoint = endpoint;
  auto ip = GetIP(host);
  if (!ip) return ip.error();
  ServicesConfig.ClusterAPIVIP = *ip;
  // Each successful call appends, so setting the endpoint twice leaves two entries in certSANs.
  ClusterConfig.APIServer.CertSANs.push_back(*ip);
  return {};
}

std::string Cluster::GetClusterEndpoint() const { return ClusterConfig.ControlPlaneEndpoint; }

std::string Cluster::GetClusterEndpointAddress() const { return util::EndpointHost(ClusterConfig.ControlPlaneEndpoint); }

std::string Cluster::GetClusterEndpointIP() {
  if (ServicesConfig.ClusterAPIVIP.empty()) {
    auto ip = GetIP(GetClusterEndpointAddress());
    // A failed resolution stores "", so the next call tries again.
    ServicesConfig.ClusterAPIVIP = ip ? *ip : std::string();
  }
  return ServicesConfig.ClusterAPIVIP;
}

util::Error Cluster::SetPodSubnet(const std::string& subnet) {
  if (subnet.empty()) return util::Errorf("подсеть для Pod не может быть пустой");
  if (auto err = validator::ValidateIPv4CIDR(subnet)) return util::Errorf("некорректная подсеть для Pod: %s: %w", subnet, err);
  ClusterConfig.Networking.PodSubnet = subnet;
  ServicesConfig.PodSubnet = subnet;
  return {};
}

util::Error Cluster::SetServiceSubnet(const std::string& subnet) {
  if (subnet.empty()) return util::Errorf("подсеть для Service не может быть пустой");
  if (auto err = validator::ValidateIPv4CIDR(subnet)) {
    return util::Errorf("некорректная подсеть для Service: %s: %w", subnet, err);
  }
  ClusterConfig.Networking.ServiceSubnet = subnet;
  ServicesConfig.ServiceSubnet = subnet;
  return {};
}

util::Error Cluster::SetTimeZone(const std::string& zone) {
  // On failure TimeZone keeps its earlier value.
  if (auto err = CheckTimeZoneName(ZoneInfoRoot, zone)) return util::Errorf("ошибка проверки часового пояса: %w", err);
  TimeZone = zone;
  return {};
}

void Cluster::SetNTPServers(const std::string& servers) {
  if (servers.empty()) {
    NtpServers.clear();
    return;
  }
  NtpServers = util::Split(servers, ",");
}

util::Error Cluster::SetSystemRegistry(const std::string& address) {
  if (auto err = validator::ValidateRemoteHostName(address)) {
    return util::Errorf("некорректный адрес registry %s, %w", address, err);
  }
  // The value is stored before the release check, so a registry that fails the check stays stored.
  ServicesConfig.SystemRegistry = GetHostWithPort(address);
  if (ServicesConfig.SystemRegistry != settings::kExemptRegistry) {
    // The check reads the release version stored at call time, so setting the release after the
    // registry leaves the new release unchecked here.
    if (auto err = validator::ValidateRegistryVersion(ServicesConfig.OrdanReleaseVersion, ServicesConfig.SystemRegistry)) {
      // A changed registry key passes through as it is; any other failure is replaced by a message
      // naming the registry and release, without the cause.
      if (util::Is(err, validator::ErrRegistryKeyChanged)) return err;
      return util::Errorf("%s не поддерживает версию %s", ServicesConfig.SystemRegistry,
                          ServicesConfig.OrdanReleaseVersion);
    }
  }
  return {};
}

std::string Cluster::GetSystemRegistry() const {
  // The default is only returned, not written into the record.
  return ServicesConfig.SystemRegistry.empty() ? std::string(settings::kDefaultRegistry) : ServicesConfig.SystemRegistry;
}

bool Cluster::IsDefaultRepo() const { return ServicesConfig.SystemRegistry == settings::kDefaultRegistry; }

util::Error Cluster::SetRemoteMonitoringEndpoint(const std::string& address) {
  if (auto err = validator::ValidateRemoteHostName(address)) {
    return util::Errorf("некорректный адрес кластера мониторинга %s, %w", address, err);
  }
  ServicesConfig.RemoteVictoriaMetricsEndpoint = GetHostWithPort(address);
  return {};
}

util::Error Cluster::SetSSHPrivateKey(const std::string& path) {
  if (path.empty()) return util::Errorf("приватный ключ на задан");
  auto abs = GetAbsolutePath(path);
  // The path field is cleared when the path cannot be made absolute and is set even when the file
  // then proves missing; SSHPrivateKeyData changes only after a full read.
  SSHPrivateKey = abs ? *abs : std::string();
  if (!abs) return util::Errorf("ошибка чтения приватного ssh-ключа по пути %s: %w", path, abs.error());
  if (auto err = CheckPathExist(*abs, false)) {
    return util::Errorf("ошибка чтения приватного ssh-ключа по пути %s: %w", path, err);
  }
  auto data = ReadFileBytes(*abs);
  if (!data) return util::Errorf("ошибка чтения файла %s: %w", *abs, data.error());
  SSHPrivateKeyData = std::move(*data);
  return {};
}

util::Context Cluster::GetContext() {
  // Made on first use and kept, so later calls return the same context.
  if (!ctx) ctx = util::RootContext();
  return *ctx;
}

util::Error Cluster::SetUpDefaults() {
  if (!ClusterConfig.ControlPlaneEndpoint.empty() || IsControlplaneHighlyAvailable()) return {};
  for (const auto& node : MasterNodes) {
    // The first master flagged as bootstrap supplies the address; when none is flagged, the error
    // below is returned even if masters exist.
    if (!node.BootstrapNode) continue;
    (void)SetClusterEndpoint(node.GetAddress());  // a failed resolution is not reported
    return {};
  }
  return util::Errorf("ошибка настройки ClusterEndpoint: параметр не задан и не добавлены master-узлы");
}

void Cluster::InitLogger(bool debug, bool quiet, std::FILE* out) {
  // A new logger object replaces the shared pointer, so copies of the record made earlier keep the
  // old logger.
  LoggerProxy = std::make_shared<ProxyLogger>(debug, quiet);
  (void)LoggerProxy->InitConsoleLogger(out);  // without a sink the logger writes nothing
  LoggerProxy->Debug("Логгер инициализирован", {LogField::Bool("quiet", quiet), LogField::Bool("debug", debug)});
}

}  // namespace clusterconfig
