/*
 * Hands the ingress VIP to kube-vip by creating its ConfigMap in the running cluster.
 * SetupIngressVIP checks for a dry run and the services configuration, extracts the IP from
 * IngressVIP, and creates the document from BuildKubeVipConfigMap through the cluster's remote
 * client.
 */
#include "clusterconfig/cluster_net.h"
#include "clusterconfig/ingress.h"
#include "k8s/client.h"
#include "k8s/errors.h"
#include "util/format.h"

namespace clusterconfig {

nlohmann::json BuildKubeVipConfigMap(const std::string& address) {
  return {
      {"apiVersion", "v1"},
      {"kind", "ConfigMap"},
      {"metadata", {{"name", KubeVipConfigMapName}, {"namespace", KubeVipConfigMapNamespace}}},
      {"data", {{KubeVipIngressCIDRKey, address + "/32"}}},
  };
}

util::Error SetupIngressVIP(Cluster& c) {
  const auto& sc = c.ServicesConfig;
  const auto debug = [&](const char* msg, const LogFields& fields = {}) {
    if (c.LoggerProxy) c.LoggerProxy->Debug(msg, fields);
  };
  if (c.DryRun) {
    debug("skip setup ingress vip because cluster dry run is true");
    return {};
  }
  // Skipped unless IngressKeepalived is set and both the VIP and the domain are known.
  if (!(sc.IngressKeepalived && !sc.IngressVIP.empty() && !sc.Ingress.empty())) {
    debug("пропуск создания kubevip конфигурации",
          {LogField::Bool("IngressKeepalived", sc.IngressKeepalived), LogField::String("IngressVIP", sc.IngressVIP),
           LogField::String("Ingress", GetIngress(c))});
    return {};
  }
  auto ip = GetIP(sc.IngressVIP);
  if (!ip) {
    if (c.LoggerProxy) c.LoggerProxy->Error("невозможно получить ip", {LogField::Err(ip.error())});
    return util::Errorf("невозможно получить ip: %w", ip.error());
  }
  if (!c.remoteCtrlClient) return util::Error::New("клиент для кластера не установлен");
  auto created = c.remoteCtrlClient->ConfigMaps(KubeVipConfigMapNamespace).Create(c.GetContext(),
                                                                                   BuildKubeVipConfigMap(*ip));
  if (!created) {
    // An existing ConfigMap counts as success and is left as it is, so a repeated run does not
    // fail; its contents are not compared.
    if (k8s::IsAlreadyExists(created.error())) return {};
    return util::Errorf("ошибка создания configmap с параметрами для kube-vip: %w", created.error());
  }
  debug("Подготовка конфигурации для Ingress VIP успешно завершена.");
  return {};
}

}  // namespace clusterconfig
