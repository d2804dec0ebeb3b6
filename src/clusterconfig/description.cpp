// Human-readable description of a cluster and its nodes.
#include "clusterconfig/cluster.h"
#include "util/build_settings.h"
#include "util/format.h"

namespace clusterconfig {

namespace {

std::string NodeLine(const nodeconfig::ClusterNode& node) {
  nodeconfig::ClusterNode copy = node;  // Exec() may attach a local executor to the record
  const auto exec = copy.Exec();
  const std::string address = exec ? exec->GetManagementAddr() : std::string();
  // Column widths match the header row written by Description; the address comes from the node's
  // executor and is empty when Exec() gives none.
  return util::Sprintf("%-10v%-30v%-20v%v\n", std::string(node.Type), node.Hostname, address, node.OperatingSystem);
}

}  // namespace

std::string Cluster::Description() const {
  const auto& sc = ServicesConfig;
  const std::string version =
      sc.OrdanReleaseVersion.empty() ? std::string(settings::kDefaultComponentsVersion) : sc.OrdanReleaseVersion;
  std::string text = util::Sprintf("Имя кластера: %v\nАдрес Kubernetes API: %v\nIngress: %v\nIngress VIP: %v\nIngress external LB: %v\nKubernetes API external LB: %v\nКонфигурация Controlplane: %v\nРасширенные параметры информационной безопасности: %v\nИспользуемый репозиторий: %v\nВерсия платформы Ордан: %v\n",
      GetClusterName(), GetClusterEndpoint(), sc.BuildIngressString(""), sc.IngressVIP, !sc.IngressKeepalived,
      !sc.DeployKeepalived, IsControlplaneHighlyAvailable() ? "HA" : "Отдельный узел", Secure ? "вкл." : "выкл.",
      GetSystemRegistry(), version);
  text += "Узлы:\n";
  text += util::Sprintf("%-10v%-30v%-20v%v\n", "Роль", "Имя узла", "Адрес", "Операционная система");
  // Masters are listed before workers, each in inventory order.
  for (const auto& node : MasterNodes) text += NodeLine(node);
  for (const auto& node : WorkerNodes) text += NodeLine(node);
  return text;
}

util::Error Cluster::OutputToLogClusterDescription() const {
  // Without a logger nothing is written and an error is returned.
  if (!LoggerProxy) return util::Errorf("ошибка логгера");
  LoggerProxy->Info(Description());
  return {};
}

}  // namespace clusterconfig
