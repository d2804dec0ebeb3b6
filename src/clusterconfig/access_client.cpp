// The cluster client of the record and the node list read through it.
#include "apis/nodeconfig/scheme.h"
#include "apis/ordan/client.h"
#include "clusterconfig/access.h"
#include "k8s/errors.h"
#include "k8s/object.h"
#include "k8s/rest_config.h"
#include "util/format.h"

namespace clusterconfig {

namespace {

// Time limit for one Ping. With the default polling of 5 s and 180 s, a server that accepts the
// connection but never answers costs 10 s per attempt, not the whole poll.
constexpr std::chrono::seconds kAttemptLimit{10};

// Logging is optional: without a LoggerProxy, the debug messages are dropped.
void Debug(const Cluster& c, std::string_view msg, const LogFields& fields = {}) {
  if (c.LoggerProxy) c.LoggerProxy->Debug(msg, fields);
}

}  // namespace

k8s::Scheme ClusterClientScheme() {
  k8s::Scheme s;
  k8s::AddAppsV1ToScheme(s);
  k8s::AddCoreV1ToScheme(s);
  k8s::AddBatchV1ToScheme(s);
  apis::ordan::AddToScheme(s);
  apis::v1beta2::AddToScheme(s);
  return s;
}

util::Error CreateClusterClientFromKubeconfig(Cluster& c, const std::string& kubeconfig,
                                              const ClientPolling& polling) {
  k8s::Scheme scheme = ClusterClientScheme();
  auto cfg = k8s::RestConfigFromKubeconfig(kubeconfig);
  if (!cfg) return util::Error::New("не могу создать конфигурацию для подключения к кластеру");
  // The REST settings are replaced before any connection attempt. After a failed connection the
  // record holds the new settings, while remoteCtrlClient keeps whatever client it had.
  c.remoteRESTConfig = std::make_shared<k8s::RestConfig>(*cfg);

  util::Context ctx = c.GetContext();
  k8s::ClientPtr client;
  // Each attempt builds a fresh client, and `client` is written only when its Ping succeeds. The
  // attempt returns true on success, false for a transient error so that polling goes on, and any
  // other error to stop at once.
  auto attempt = [&]() -> util::Expected<bool> {
    auto made = k8s::Client::New(*c.remoteRESTConfig, scheme);
    // One attempt may not take the whole poll: an API server that accepts connections
    // but does not answer yet counts as not answering.
    util::Error err = made ? (*made)->Ping(ctx.WithTimeout(kAttemptLimit)) : made.error();
    Debug(c, "Попытка подключиться к кластеру", {LogField::Bool("успешно", !err)});
    if (!err) {
      client = *made;
      return true;
    }
    // An API server that is still starting: no answer at all, or an answer saying so.
    if (k8s::IsTransient(err)) return false;
    return err;
  };
  k8s::Sleeper& sleeper = polling.Sleeper ? *polling.Sleeper : k8s::RealSleeper();
  if (auto err = k8s::Poll(ctx, polling.Interval, polling.Timeout, attempt, sleeper)) {
    Debug(c, "ошибка подключения к кластеру", {LogField::Err(err)});
    return util::Error::Wrap("не могу подключиться к кластеру с заданной конфигурацией", err);
  }
  // In a dry run the record gets the dry-run wrapper, so every later caller of GetClusterClient
  // works through it.
  if (c.DryRun) client = client->WithDryRun();
  SetClusterClient(c, client);
  Debug(c, "Клиент кластера настроен", {LogField::Bool("DryRun", c.DryRun)});
  return {};
}

util::Error SetupClusterClient(Cluster& c, const ClientPolling& polling) {
  // An existing client is kept as it is: the kubeconfig is not reread and `polling` goes unused.
  if (c.remoteCtrlClient) return {};
  auto kubeconfig = GetClusterClientConfig(c);
  if (!kubeconfig) return kubeconfig.error();
  return CreateClusterClientFromKubeconfig(c, *kubeconfig, polling);
}

void SetClusterClient(Cluster& c, k8s::ClientPtr client) { c.remoteCtrlClient = std::move(client); }

util::Expected<k8s::ClientPtr> GetClusterClient(const Cluster& c) {
  if (!c.remoteCtrlClient) return util::Error::New("клиент для кластера не установлен");
  return c.remoteCtrlClient;
}

// Returns one KubeNode per item of the Node list, in list order. An empty list gives an empty
// vector, not an error.
util::Expected<std::vector<KubeNode>> ListClusterNodes(Cluster& c) {
  auto client = GetClusterClient(c);
  if (!client) return client.error();
  auto list = (*client)->Nodes().List(c.GetContext());
  if (!list) return list.error();
  std::vector<KubeNode> out;
  for (const auto& n : k8s::ArrayField(*list, "items")) {
    KubeNode k;
    k.Name = k8s::NameOf(n);
    k.Labels = k8s::LabelsOf(n);
    const auto& status = k8s::ObjectField(n, "status");
    for (const auto& a : k8s::ArrayField(status, "addresses"))
      k.Addresses.push_back({k8s::StringField(a, "type"), k8s::StringField(a, "address")});
    for (const auto& cond : k8s::ArrayField(status, "conditions"))
      if (k8s::StringField(cond, "type") == "Ready") k.Ready = k8s::StringField(cond, "status") == "True";
    out.push_back(std::move(k));
  }
  return out;
}

util::Error UpdateNodesState(Cluster& c, const RemoteHostFactory& newHost) {
  // Uses the default polling, so this waits up to 180 s when no client is set yet.
  if (auto err = SetupClusterClient(c)) return util::Errorf("ошибка создания клиента подключения к кластеру: %w", err);
  if (auto client = GetClusterClient(c); !client)
    return util::Errorf("ошибка получения клиента подключения к кластеру: %w", client.error());
  auto nodes = ListClusterNodes(c);
  if (!nodes) return util::Errorf("ошибка получения узлов кластера: %w", nodes.error());
  // UpdateOrAddNode returns nothing, so one Node cannot stop the loop for the others.
  for (const auto& n : *nodes) UpdateOrAddNode(c, n, newHost);
  return {};
}

}  // namespace clusterconfig
