// The init Job: its values ConfigMap, the Job itself, and the removal of kube-proxy
// before the Job installs the network plugin.
#include <string>

#include "clusterconfig/access.h"
#include "clusterconfig/inventory.h"
#include "clusterconfig/services.h"
#include "k8s/clientset.h"
#include "k8s/errors.h"
#include "k8s/jobs.h"
#include "util/build_settings.h"
#include "util/format.h"

namespace clusterconfig {

namespace {

using nlohmann::json;

// The base services whose values the init Job receives, and their keys in the ConfigMap.
struct InitValues {
  const char* service;
  const char* key;
};
// Each service is looked up in the base group and its generated values go under its key. The
// lookups run in this order, so the first failing service stops the build.
constexpr InitValues kInitValues[] = {
    {"ordan-networking", "ordan-ordan-networking-values.yaml"},
    {"ordan-node-config", "ordan-ordan-node-config-values.yaml"},
    {"ordan-services", "ordan-ordan-services-values.yaml"},
};

void Debug(const Cluster& c, std::string_view msg, const LogFields& fields = {}) {
  if (c.LoggerProxy) c.LoggerProxy->Debug(msg, fields);
}

// Flushes at once so the message shows before the long steps that follow.
void Print(std::FILE* out, const std::string& text) {
  std::fputs(text.c_str(), out);
  std::fflush(out);
}

// Every taint, and the usual ones by name (an empty effect tolerates any effect).
json TolerateEverything() {
  // The first entry has neither key nor effect, so it becomes a bare "operator: Exists" toleration
  // that matches every taint; the named ones follow it.
  const char* taints[][2] = {
      {"", ""},
      {"node.kubernetes.io/network-unavailable", "NoSchedule"},
      {"node-role.kubernetes.io/master", ""},
      {"node.kubernetes.io/not-ready", "NoExecute"},
      {"node.kubernetes.io/unreachable", "NoExecute"},
      {"node.kubernetes.io/disk-pressure", "NoSchedule"},
      {"node.kubernetes.io/memory-pressure", "NoSchedule"},
      {"node.kubernetes.io/pid-pressure", "NoSchedule"},
      {"node.kubernetes.io/unschedulable", "NoSchedule"},
  };
  json list = json::array();
  for (const auto& [key, effect] : taints) {
    json t = json::object();
    // Empty texts are left out of the toleration rather than written as empty fields.
    if (*key) t["key"] = key;
    t["operator"] = "Exists";
    if (*effect) t["effect"] = effect;
    list.push_back(std::move(t));
  }
  return list;
}

// Creates the ConfigMap; after `attempts` failures the step goes on all the same (the
// Job's wait then tells whether the cluster got its values some other way).
void CreateInitConfigMap(Cluster& c, const k8s::ClientPtr& client, const json& cm, const InitRun& run) {
  util::Context ctx = c.GetContext();
  k8s::Sleeper& sleeper = run.Sleeper ? *run.Sleeper : k8s::RealSleeper();
  // With ConfigMapAttempts at 0 or below no attempt is made. A ConfigMap that already exists
  // counts as success and is kept as it is, so its values are not replaced by the newly built
  // ones.
  for (int attempt = 1; attempt <= run.ConfigMapAttempts; ++attempt) {
    auto created = client->ConfigMaps(InitNamespace).Create(ctx, cm);
    LogFields fields = {LogField::String("попытка", std::to_string(attempt)),
                        LogField::String("namespace", InitNamespace), LogField::String("name", InitConfigMapName)};
    if (!created) fields.push_back(LogField::Err(created.error()));
    Debug(c, "создаю configmap с values для init", fields);
    if (created || k8s::IsAlreadyExists(created.error())) {
      Debug(c, "configmap с values для init успешно создан");
      return;
    }
    // No pause follows the last attempt, and when the sleeper returns false the attempts stop
    // early. Either way the failure is not returned: e.g. 10 failed attempts cost nine 1 s pauses
    // and RunInit then goes on.
    if (attempt < run.ConfigMapAttempts && !sleeper.Sleep(ctx, run.ConfigMapRetryPause)) return;
  }
}

}  // namespace

std::string GetComponentsVersion(const Cluster& c) { return GetOrddComponentsVersion(c); }

// E.g. with components version 1.2.3 the result is the default registry followed by
// "/ordan-install:1.2.3".
std::string GetInitImage(const Cluster& c) {
  return util::Sprintf("%s:%s", std::string(settings::kDefaultRegistry) + "/" + InitImageRepository,
                       GetComponentsVersion(c));
}

util::Expected<json> BuildInitConfigMap(Cluster& c) {
  // Getting the manager first also hands it the record's current client.
  systemservices::ServicesManager& m = GetServiceHandler(c);
  json data = json::object();
  for (const auto& v : kInitValues) {
    auto svc = m.Service(systemservices::GroupBase, v.service);
    if (!svc) return util::Errorf("ошибка получения сервиса %s: %w", v.service, svc.error());
    auto values = (*svc)->GenerateValues();
    if (!values) return util::Errorf("ошибка получения конфигурации %s: %w", v.service, values.error());
    data[v.key] = *values;
  }
  return json{{"apiVersion", "v1"},
              {"kind", "ConfigMap"},
              {"metadata", {{"name", InitConfigMapName}, {"namespace", InitNamespace}}},
              {"data", std::move(data)}};
}

// Every mount is read-only. Four come from files on the node. The one with no host path comes from
// the values ConfigMap, mounted under /values with one file per key.
json BuildInitJob(const Cluster& c) {
  struct Mount {
    const char* volume;
    const char* hostPath;  // nullptr: the values ConfigMap
    const char* mountPath;
  };
  const Mount mounts[] = {
      {"kubeconfig", NodeAdminKubeconfigPath, "/clusterconfig/admin.conf"},
      {"valuesfiles-volume", nullptr, "/values"},
      {"etcd-ca", "/etc/kubernetes/pki/etcd/ca.crt", "/etcd/ca.crt"},
      {"etcd-health-crt", "/etc/kubernetes/pki/etcd/healthcheck-client.crt", "/etcd/healthcheck-client.crt"},
      {"etcd-health-key", "/etc/kubernetes/pki/etcd/healthcheck-client.key", "/etcd/healthcheck-client.key"},
  };
  json volumes = json::array();
  json volumeMounts = json::array();
  for (const auto& m : mounts) {
    json vol = {{"name", m.volume}};
    // Type "File" requires an existing file at that host path, so a node without it cannot start
    // the pod.
    if (m.hostPath)
      vol["hostPath"] = {{"path", m.hostPath}, {"type", "File"}};
    else
      vol["configMap"] = {{"name", InitConfigMapName}};
    volumes.push_back(std::move(vol));
    volumeMounts.push_back({{"name", m.volume}, {"readOnly", true}, {"mountPath", m.mountPath}});
  }
  json container = {{"name", InitContainerName},
                    {"image", GetInitImage(c)},
                    {"command", {"/bin/sh", "-c", "/scripts/run.sh"}},
                    {"volumeMounts", std::move(volumeMounts)}};
  // The pod is pinned to control-plane nodes. hostNetwork lets it run while no pod network exists
  // yet, and the tolerations let it onto nodes still tainted as not ready or network-unavailable.
  json podSpec = {{"volumes", std::move(volumes)},
                  {"containers", json::array({std::move(container)})},
                  {"restartPolicy", "Never"},
                  {"nodeSelector", {{"node-role.kubernetes.io/control-plane", ""}}},
                  {"hostNetwork", true},
                  {"tolerations", TolerateEverything()}};
  // backoffLimit 2 allows two retries of a failed pod before the Job fails.
  // ttlSecondsAfterFinished has the Job removed 600 s after it finishes.
  return {{"apiVersion", "batch/v1"},
          {"kind", "Job"},
          {"metadata", {{"name", InitJobName}, {"namespace", InitNamespace}, {"labels", {{InitJobLabel, ""}}}}},
          {"spec",
           {{"backoffLimit", 2}, {"ttlSecondsAfterFinished", 600}, {"template", {{"spec", std::move(podSpec)}}}}}};
}

// The Get comes first so that an absent DaemonSet is no error. A NotFound on the Delete, from a
// DaemonSet removed in between, is tolerated too.
util::Error EnsureKubeProxyIsAbsent(Cluster& c) {
  auto client = GetClusterClient(c);
  if (!client) return util::Errorf("некорректный клиент кластера: %w", client.error());
  util::Context ctx = c.GetContext();
  auto daemonSets = (*client)->DaemonSets(InitNamespace);
  auto ds = daemonSets.Get(ctx, KubeProxyDaemonSetName);
  if (!ds) {
    if (k8s::IsNotFound(ds.error())) return {};
    return util::Errorf("ошибка получения демонсета kube-proxy: %w", ds.error());
  }
  if (auto err = daemonSets.Delete(ctx, KubeProxyDaemonSetName); err && !k8s::IsNotFound(err))
    return util::Errorf("ошибка удаления демонсета kube-proxy: %w", err);
  return {};
}

// Order matters here. The values ConfigMap is built before anything is created, so a services
// error leaves the cluster untouched. kube-proxy is removed only once the Job tool is ready, just
// before the Job starts. The ConfigMap step never fails the run.
util::Error RunInit(Cluster& c, const InitRun& run) {
  if (c.DryRun) {
    Debug(c, "включен DryRun, ничего не применяем");
    return {};
  }
  auto client = GetClusterClient(c);
  if (!client) return util::Errorf("некорректный клиент кластера: %w", client.error());
  GetServiceHandler(c);  // hands the registry the client

  auto cm = BuildInitConfigMap(c);
  if (!cm) return cm.error();
  CreateInitConfigMap(c, *client, *cm, run);

  json job = BuildInitJob(c);
  Print(run.Out, "Установка CNI...\nМожет занять несколько минут.\n");

  Debug(c, "создаю клиент для подключения к кластеру");
  // The Job runner works with a client set made from the REST config, separate from the cluster
  // client obtained above.
  auto clientSet = k8s::GetClientSetFromRestConfig(c.remoteRESTConfig);
  if (!clientSet) return util::Errorf("некорректный клиент кластера: %w", clientSet.error());
  Debug(c, "конфигурирую обвязку для работы с job");
  auto tool = k8s::NewJobTool(*clientSet, job);
  if (!tool) return util::Errorf("невозможно установить CNI: %w", tool.error());

  Debug(c, "проверяю, что Daemonset kube-proxy отсутствует");
  if (auto err = EnsureKubeProxyIsAbsent(c)) return err;

  util::Context ctx = c.GetContext();
  Debug(c, "создаю job");
  if (auto err = (*tool)->Run(ctx)) return util::Errorf("невозможно установить CNI: %w", err);
  Debug(c, "ожидаю успешного завершения работы job");
  // Waits at most JobTimeout (900 s by default), using the watch options of `run`.
  if (auto err = (*tool)->WaitComplete(ctx, run.JobTimeout, run.Watch))
    return util::Errorf("ошибка установки CNI: %w", err);
  Print(run.Out, "\nCNI успешно установлен\n");
  return {};
}

}  // namespace clusterconfig
