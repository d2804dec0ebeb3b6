// The platform's start-up against the in-memory API server: the init Job and its
// ConfigMap, kube-proxy's removal, the administrator's service lists, the deployment of
// the groups and the wait for the services, with watches the server cuts or ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <set>
#include <thread>

#include "clusterconfig/access.h"
#include "clusterconfig/services.h"
#include "k8s/errors.h"
#include "k8s/object.h"
#include "k8s/rest_config.h"
#include "lab/fakeapi/fake_api_server.h"
#include "systemservices/catalogue.h"
#include "systemservices/values_fixtures.h"
#include "util/format.h"
#include "util/text.h"

namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// OrdanServiceConfig objects are cluster-scoped, so this path has no namespace; the other three
// are under kube-system.
const std::string kOscPath = "/apis/ops.ordan.example/v1beta1/ordanserviceconfigs";
const std::string kJobsPath = "/apis/batch/v1/namespaces/kube-system/jobs";
const std::string kConfigMapsPath = "/api/v1/namespaces/kube-system/configmaps";
const std::string kKubeProxyPath = "/apis/apps/v1/namespaces/kube-system/daemonsets/kube-proxy";

// A stream in memory for the console and the log.
class Capture {
 public:
  // buf_ and len_ are declared before f_, so they exist when open_memstream takes their addresses;
  // the stream updates both on each flush and on close.
  Capture() : f_(open_memstream(&buf_, &len_)) {}
  ~Capture() {
    // fclose comes before free because closing finalizes the buffer the stream owns until then.
    std::fclose(f_);
    std::free(buf_);
  }
  std::FILE* File() const { return f_; }
  // Flushing refreshes buf_ and len_, and the buffer may move as it grows, so both are read again
  // on every call.
  std::string Text() {
    std::fflush(f_);
    return std::string(buf_, len_);
  }

 private:
  char* buf_ = nullptr;
  size_t len_ = 0;
  std::FILE* f_;
};

// A Sleeper that never waits, so retry loops run at once; it records each requested pause and
// always returns true.
class CountingSleeper : public k8s::Sleeper {
 public:
  std::function<void(int)> onSleep;
  std::vector<milliseconds> pauses;
  bool Sleep(const util::Context&, milliseconds d) override {
    pauses.push_back(d);
    // onSleep gets the 1-based number of the pause just recorded, so a test can change the server
    // between attempts.
    if (onSleep) onSleep(static_cast<int>(pauses.size()));
    return true;
  }
};

// Pads the name to 100 columns and the state to 10, the layout of the rows the wait prints.
std::string Line(const std::string& name, const std::string& state) {
  return util::Sprintf("%-100s%-10s\n", name, state);
}

std::set<std::string> CriticalOf(const std::vector<systemservices::ServiceInfo>& rows) {
  std::set<std::string> out;
  for (const auto& r : rows)
    if (r.Critical) out.insert(r.Name);
  return out;
}

class ServicesTest : public ::testing::Test {
 protected:
  // The init run gets the counting sleeper, so retries between ConfigMap attempts are recorded
  // instead of slept; watch retries stay real at 200 ms.
  void SetUp() override {
    auto s = fakeapi::FakeApiServer::Start();
    ASSERT_TRUE(s.ok()) << s.error().message();
    server = std::move(*s);
    cluster = clusterconfig::NewClusterConfig();
    cluster.InitLogger(true, false, log.File());
    cluster.ServicesConfig = values_test::StandaloneParams();
    run.Out = out.File();
    run.Sleeper = &sleeper;
    run.Watch.RetryInterval = milliseconds(200);
    wait.Out = out.File();
    wait.Watch.RetryInterval = milliseconds(200);
  }

  // The cluster client and its REST settings, as SetupClusterClient leaves them.
  void Connect(bool dryRun = false) {
    // The low-speed limit of 2 s ends a stalled connection; the REST config is stored as well
    // because the wait opens its watches from it rather than from the client.
    k8s::RestConfig cfg = server->Admin()->Config();
    cfg.LowSpeedTime = seconds(2);
    cluster.remoteRESTConfig = std::make_shared<k8s::RestConfig>(cfg);
    auto c = k8s::Client::New(cfg, clusterconfig::ClusterClientScheme());
    ASSERT_TRUE(c.ok());
    clusterconfig::SetClusterClient(cluster, dryRun ? (*c)->WithDryRun() : *c);
  }

  // The API requests the server saw (its test controls left out).
  json ApiRequests() {
    auto r = server->Requests();
    EXPECT_TRUE(r.ok());
    json api = json::array();
    if (!r) return api;
    // Calls under /__fake/ are the test's own controls, such as SetStatus, and are dropped so
    // counts and orders reflect only the code under test.
    for (const auto& q : *r)
      if (!util::HasPrefix(q["path"].get<std::string>(), "/__fake/")) api.push_back(q);
    return api;
  }
  // Index of the first request with this method and path, -1 when none.
  int IndexOf(const std::string& method, const std::string& path) {
    json reqs = ApiRequests();
    for (size_t i = 0; i < reqs.size(); ++i)
      if (reqs[i]["method"] == method && reqs[i]["path"] == path) return static_cast<int>(i);
    return -1;
  }
  int Count(const std::string& method, const std::string& path) {
    int n = 0;
    // The comparison yields a bool that adds 0 or 1.
    for (const auto& r : ApiRequests()) n += r["method"] == method && r["path"] == path;
    return n;
  }
  // Until the server saw `count` watches of `path`.
  void AwaitWatches(const std::string& path, int count = 1) {
    // Polls the request log every 50 ms for up to 10 s; a timeout adds a non-fatal failure and
    // lets the test continue.
    auto until = Clock::now() + seconds(10);
    while (Clock::now() < until) {
      int n = 0;
      for (const auto& r : ApiRequests()) n += r["path"] == path && r["query"].value("watch", "") == "true";
      if (n >= count) return;
      std::this_thread::sleep_for(milliseconds(50));
    }
    ADD_FAILURE() << "no watch of " << path;
  }
  // Reads go through the server's admin client, not the cluster's client.
  util::Expected<json> Get(const std::string& path) {
    auto r = server->Admin()->DoRaw(ctx, "GET", path);
    if (!r) return r.error();
    return json::parse(*r);
  }
  void Ready(const std::string& name, bool ready = true) {
    // SetStatus returns an error value that is false on success.
    ASSERT_FALSE(server->SetStatus(kOscPath + "/" + name, {{"ready", ready}}));
  }
  // The services wait on a thread of its own.
  std::future<util::Error> WaitAsync(milliseconds timeout, bool onlyCritical = true, bool management = false) {
    // The lambda captures this, so the waiting thread reads the fixture's cluster and wait
    // settings while the test thread changes server objects.
    return std::async(std::launch::async, [=, this] {
      return clusterconfig::WaitSystemServicesReady(cluster, timeout, onlyCritical, management, wait);
    });
  }

  // One fake server per test, started in SetUp; the test fails there if it cannot start.
  std::unique_ptr<fakeapi::FakeApiServer> server;
  clusterconfig::Cluster cluster;
  Capture out, log;
  CountingSleeper sleeper;
  clusterconfig::InitRun run;
  clusterconfig::ServicesWait wait;
  util::Context ctx;
};

// The exact Job that BuildInitJob must produce.
const char* kInitJobGolden = R"({
  "apiVersion": "batch/v1",
  "kind": "Job",
  "metadata": {"name": "ordan-init-job", "namespace": "kube-system", "labels": {"ordan.example/init": ""}},
  "spec": {
    "backoffLimit": 2,
    "ttlSecondsAfterFinished": 600,
    "template": {
      "spec": {
        "restartPolicy": "Never",
        "hostNetwork": true,
        "nodeSelector": {"node-role.kubernetes.io/control-plane": ""},
        "tolerations": [
          {"operator": "Exists"},
          {"key": "node.kubernetes.io/network-unavailable", "operator": "Exists", "effect": "NoSchedule"},
          {"key": "node-role.kubernetes.io/master", "operator": "Exists"},
          {"key": "node.kubernetes.io/not-ready", "operator": "Exists", "effect": "NoExecute"},
          {"key": "node.kubernetes.io/unreachable", "operator": "Exists", "effect": "NoExecute"},
          {"key": "node.kubernetes.io/disk-pressure", "operator": "Exists", "effect": "NoSchedule"},
          {"key": "node.kubernetes.io/memory-pressure", "operator": "Exists", "effect": "NoSchedule"},
          {"key": "node.kubernetes.io/pid-pressure", "operator": "Exists", "effect": "NoSchedule"},
          {"key": "node.kubernetes.io/unschedulable", "operator": "Exists", "effect": "NoSchedule"}
        ],
        "containers": [{
          "name": "ordan-init",
          "image": "registry.ordan.example/ordan-install:2.6.1",
          "command": ["/bin/sh", "-c", "/scripts/run.sh"],
          "volumeMounts": [
            {"name": "kubeconfig", "mountPath": "/clusterconfig/admin.conf", "readOnly": true},
            {"name": "valuesfiles-volume", "mountPath": "/values", "readOnly": true},
            {"name": "etcd-ca", "mountPath": "/etcd/ca.crt", "readOnly": true},
            {"name": "etcd-health-crt", "mountPath": "/etcd/healthcheck-client.crt", "readOnly": true},
            {"name": "etcd-health-key", "mountPath": "/etcd/healthcheck-client.key", "readOnly": true}
          ]
        }],
        "volumes": [
          {"name": "kubeconfig", "hostPath": {"path": "/etc/kubernetes/admin.conf", "type": "File"}},
          {"name": "valuesfiles-volume", "configMap": {"name": "ordan-init-config"}},
          {"name": "etcd-ca", "hostPath": {"path": "/etc/kubernetes/pki/etcd/ca.crt", "type": "File"}},
          {"name": "etcd-health-crt", "hostPath": {"path": "/etc/kubernetes/pki/etcd/healthcheck-client.crt", "type": "File"}},
          {"name": "etcd-health-key", "hostPath": {"path": "/etc/kubernetes/pki/etcd/healthcheck-client.key", "type": "File"}}
        ]
      }
    }
  }
})";

TEST_F(ServicesTest, InitJobAndImage) {
  cluster.ServicesConfig.OrdanReleaseVersion = "2.6.1";
  EXPECT_EQ(clusterconfig::BuildInitJob(cluster), json::parse(kInitJobGolden));
  // The image is always named under the built-in registry, whatever registry the cluster uses.
  cluster.ServicesConfig.SystemRegistry = "mirror.local:5000";
  EXPECT_EQ(clusterconfig::GetInitImage(cluster), "registry.ordan.example/ordan-install:2.6.1");
  cluster.ServicesConfig.OrdanReleaseVersion.clear();
  // With no release version set, the components version falls back to 2.5.2, and the image follows
  // it.
  EXPECT_EQ(clusterconfig::GetComponentsVersion(cluster), "2.5.2");
  EXPECT_EQ(clusterconfig::GetInitImage(cluster), "registry.ordan.example/ordan-install:2.5.2");
}

TEST_F(ServicesTest, RunInitDeletesKubeProxyThenRunsTheJobToCompletion) {
  Connect();
  ASSERT_TRUE(server
                  ->PutObject({{"apiVersion", "apps/v1"},
                               {"kind", "DaemonSet"},
                               {"metadata", {{"name", "kube-proxy"}, {"namespace", "kube-system"}}}})
                  .ok());
  // The server completes each Job as it is created, so RunInit's wait for the Job ends without
  // test action.
  ASSERT_FALSE(server->SetOption("autoCompleteJobs", true));
  auto err = clusterconfig::RunInit(cluster, run);
  ASSERT_FALSE(err) << err.message();
  // Exactly the start and success lines of the CNI install go to the console; progress details go
  // only to the log.
  EXPECT_EQ(out.Text(), "Установка CNI...\nМожет занять несколько минут.\n\nCNI успешно установлен\n");

  // The ConfigMap holds the three services' values under their keys.
  auto cm = Get(kConfigMapsPath + "/ordan-init-config");
  ASSERT_TRUE(cm.ok()) << cm.error().message();
  auto& m = clusterconfig::GetServiceHandler(cluster);
  std::set<std::string> keys;
  for (const auto& [key, value] : (*cm)["data"].items()) keys.insert(key);
  EXPECT_EQ(keys, (std::set<std::string>{"ordan-ordan-networking-values.yaml", "ordan-ordan-node-config-values.yaml",
                                         "ordan-ordan-services-values.yaml"}));
  // Each key is "ordan-" plus the service name plus "-values.yaml": "ordan-networking" gives
  // "ordan-ordan-networking-values.yaml".
  for (auto [svc, key] : {std::pair{"ordan-networking", "ordan-ordan-networking-values.yaml"},
                          {"ordan-node-config", "ordan-ordan-node-config-values.yaml"},
                          {"ordan-services", "ordan-ordan-services-values.yaml"}}) {
    auto s = m.Service("base", svc);
    ASSERT_TRUE(s.ok());
    auto values = (*s)->GenerateValues();
    ASSERT_TRUE(values.ok());
    // The node-config values may be empty, so only the other two must have content.
    if (std::string(svc) != "ordan-node-config") {
      EXPECT_FALSE(values->empty()) << svc;
    }
    EXPECT_EQ((*cm)["data"][key], *values) << svc;
  }

  // The Job as built, kube-proxy gone before it was created.
  auto job = Get(kJobsPath + "/ordan-init-job");
  ASSERT_TRUE(job.ok());
  // Only these pod-spec keys are compared with the built Job, not the whole stored object.
  const json built = clusterconfig::BuildInitJob(cluster)["spec"]["template"]["spec"];
  for (const char* key : {"containers", "volumes", "tolerations", "nodeSelector", "hostNetwork", "restartPolicy"})
    EXPECT_EQ((*job)["spec"]["template"]["spec"][key], built[key]) << key;
  EXPECT_EQ((*job)["spec"]["backoffLimit"], 2);
  EXPECT_EQ((*job)["spec"]["ttlSecondsAfterFinished"], 600);
  EXPECT_EQ((*job)["metadata"]["labels"]["ordan.example/init"], "");
  EXPECT_TRUE(k8s::IsNotFound(Get(kKubeProxyPath).error()));
  // The first DELETE of kube-proxy must come before the first Job POST, and the ConfigMap POST
  // before the Job too; a missing DELETE gives -1, which the assertion stops.
  int deleted = IndexOf("DELETE", kKubeProxyPath), created = IndexOf("POST", kJobsPath);
  ASSERT_GE(deleted, 0);
  EXPECT_LT(deleted, created);
  EXPECT_LT(IndexOf("POST", kConfigMapsPath), created);
  // No pause means the ConfigMap succeeded on its first attempt.
  EXPECT_TRUE(sleeper.pauses.empty());
  std::string logged = log.Text();
  for (const char* msg : {"создаю configmap с values для init", "configmap с values для init успешно создан",
                          "проверяю, что Daemonset kube-proxy отсутствует", "ожидаю успешного завершения работы job"})
    EXPECT_NE(logged.find(msg), std::string::npos) << msg;
}

// With the ConfigMap and Job already present, RunInit must treat "already exists" as success and
// wait for the existing Job.
TEST_F(ServicesTest, SecondRunInitWaitsForTheExistingJob) {
  Connect();
  auto cm = clusterconfig::BuildInitConfigMap(cluster);
  ASSERT_TRUE(cm.ok());
  ASSERT_TRUE(server->Admin()->ConfigMaps("kube-system").Create(ctx, *cm).ok());
  ASSERT_TRUE(server->Admin()->Jobs("kube-system").Create(ctx, clusterconfig::BuildInitJob(cluster)).ok());
  // Clearing the log leaves only RunInit's own requests for the counts below.
  ASSERT_FALSE(server->ClearRequests());

  auto done = std::async(std::launch::async, [&] { return clusterconfig::RunInit(cluster, run); });
  AwaitWatches(kJobsPath);
  // Half a second after the watch starts, RunInit must still be waiting, because the Job has not
  // completed.
  EXPECT_EQ(done.wait_for(milliseconds(500)), std::future_status::timeout) << "finished before the Job completed";
  ASSERT_FALSE(server->CompleteJob("kube-system", "ordan-init-job"));
  ASSERT_EQ(done.wait_for(seconds(10)), std::future_status::ready);
  auto err = done.get();
  EXPECT_FALSE(err) << err.message();
  // One attempt each: "already exists" is no failure.
  EXPECT_EQ(Count("POST", kConfigMapsPath), 1);
  EXPECT_EQ(Count("POST", kJobsPath), 1);
  EXPECT_TRUE(sleeper.pauses.empty());
}

TEST_F(ServicesTest, ConfigMapAttemptsThenGoingOn) {
  Connect();
  ASSERT_FALSE(server->SetOption("autoCompleteJobs", true));
  // Without its namespace every create fails; the namespace comes back after three failures.
  ASSERT_FALSE(server->Admin()->Namespaces().Delete(ctx, "kube-system"));
  // The namespace is recreated during the third pause, so the fourth POST succeeds: four POSTs,
  // three pauses, each of the configured 1234 ms.
  sleeper.onSleep = [&](int n) {
    if (n == 3)
      (void)server->Admin()->Namespaces().Create(ctx, {{"apiVersion", "v1"}, {"kind", "Namespace"},
                                                       {"metadata", {{"name", "kube-system"}}}});
  };
  run.ConfigMapRetryPause = milliseconds(1234);
  auto err = clusterconfig::RunInit(cluster, run);
  EXPECT_FALSE(err) << err.message();
  EXPECT_EQ(Count("POST", kConfigMapsPath), 4);
  EXPECT_EQ(sleeper.pauses, std::vector<milliseconds>(3, milliseconds(1234)));
  EXPECT_TRUE(Get(kConfigMapsPath + "/ordan-init-config").ok());
}

// With the namespace never restored, the ConfigMap gives up after ten attempts without failing the
// run, and the Job's creation error becomes the returned error.
TEST_F(ServicesTest, ConfigMapFailingTenTimesStillGoesOnToTheJob) {
  Connect();
  ASSERT_FALSE(server->Admin()->Namespaces().Delete(ctx, "kube-system"));
  auto err = clusterconfig::RunInit(cluster, run);
  EXPECT_EQ(Count("POST", kConfigMapsPath), 10);
  EXPECT_EQ(sleeper.pauses.size(), 9u);  // none after the last attempt
  // The step went on: the Job was tried, and its namespace is what fails it.
  EXPECT_GT(IndexOf("POST", kJobsPath), IndexOf("POST", kConfigMapsPath));
  ASSERT_TRUE(err.failed());
  // rfind with position 0 checks that the message starts with this prefix.
  EXPECT_EQ(err.message().rfind("невозможно установить CNI: не могу запустить job. Ошибка: ", 0), 0u) << err.message();
}

// When the DaemonSet is absent, a single GET suffices and no DELETE is sent.
TEST_F(ServicesTest, KubeProxyAbsentIsFine) {
  Connect();
  EXPECT_FALSE(clusterconfig::EnsureKubeProxyIsAbsent(cluster));
  EXPECT_EQ(Count("DELETE", kKubeProxyPath), 0);
  EXPECT_EQ(Count("GET", kKubeProxyPath), 1);
}

// Both the dry-run client and cluster.DryRun are set; every step must return success without a
// single API request and with nothing on the console, only log lines.
TEST_F(ServicesTest, DryRunMakesNoRequest) {
  Connect(true);
  cluster.DryRun = true;
  ASSERT_FALSE(server->ClearRequests());
  EXPECT_FALSE(clusterconfig::RunInit(cluster, run));
  EXPECT_FALSE(clusterconfig::SetupBaseServices(cluster, out.File()));
  EXPECT_FALSE(clusterconfig::SetupMgmtServices(cluster, out.File()));
  EXPECT_FALSE(clusterconfig::WaitSystemServicesReady(cluster, seconds(30), true, true, wait));
  EXPECT_EQ(ApiRequests(), json::array());
  EXPECT_EQ(out.Text(), "");
  std::string logged = log.Text();
  EXPECT_NE(logged.find("включен DryRun, ничего не применяем"), std::string::npos);
  EXPECT_NE(logged.find("установка системных сервисов пропущена, DryRun = true"), std::string::npos);
}

// Without Connect the three client-based steps report the missing client, while the wait checks
// the REST config and fails with its own English message.
TEST_F(ServicesTest, StepsWithoutClient) {
  const std::string noClient = "некорректный клиент кластера: клиент для кластера не установлен";
  EXPECT_EQ(clusterconfig::RunInit(cluster, run).message(), noClient);
  EXPECT_EQ(clusterconfig::EnsureKubeProxyIsAbsent(cluster).message(), noClient);
  EXPECT_EQ(clusterconfig::SetupBaseServices(cluster, out.File()).message(), noClient);
  EXPECT_EQ(clusterconfig::WaitSystemServicesReady(cluster, seconds(1), true, false, wait).message(),
            "incorrect cluster REST config");
  EXPECT_EQ(ApiRequests(), json::array());
}

// The service handler is created on first use and kept per cluster; a later SetClusterClient
// passes the new client to the same handler, and mode changes made earlier persist.
TEST_F(ServicesTest, ServiceHandlerMadeOnceTakesTheCurrentClient) {
  auto* first = &clusterconfig::GetServiceHandler(cluster);
  EXPECT_EQ(first->ClusterClient(), nullptr);
  EXPECT_EQ(first->GetBaseServiceNames().size(), systemservices::base::Catalogue().size());
  EXPECT_EQ(first->GetMgmtServiceNames().size(), systemservices::mgmt::Catalogue().size());
  EXPECT_EQ(first->GetTelcoServiceNames().size(), systemservices::telco::Catalogue().size());
  EXPECT_TRUE(first->GetClientServiceNames().empty());
  std::string switchable = systemservices::base::GetNonCriticalServices().front();
  auto svc = first->Service("base", switchable);
  ASSERT_TRUE(svc.ok());
  (*svc)->SetMode("absent");
  Connect();
  auto* second = &clusterconfig::GetServiceHandler(cluster);
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->ClusterClient(), cluster.remoteCtrlClient);
  EXPECT_EQ(clusterconfig::GetComponentMode(cluster, switchable), "absent");
  // A name the handler does not know reports mode "absent".
  EXPECT_EQ(clusterconfig::GetComponentMode(cluster, "no-such-service"), "absent");
  // The manager's params are the record's own.
  cluster.ServicesConfig.OrdanReleaseVersion = "9.9.9";
  EXPECT_EQ(clusterconfig::GetServiceHandler(cluster).Service("base", "ordan-networking").value()->GetChartVersion(),
            "9.9.9");
}

TEST_F(ServicesTest, BaseServicesListKeywords) {
  const auto& rows = systemservices::base::Catalogue();
  std::map<std::string, std::string> defaults;
  std::set<std::string> nonCritical;
  for (const auto& r : rows) {
    defaults[r.Name] = r.Mode;
    if (!r.Critical) nonCritical.insert(r.Name);
  }
  ASSERT_FALSE(nonCritical.empty());
  const std::string someNonCritical = *nonCritical.begin();
  // A map of every base service set to one mode.
  auto all = [&](const char* mode) {
    std::map<std::string, std::string> m;
    for (const auto& r : rows) m[r.Name] = mode;
    return m;
  };
  // Takes the map by value, so each case gets its own copy with one name changed.
  auto with = [&](std::map<std::string, std::string> m, const std::string& name, const char* mode) {
    m[name] = mode;
    return m;
  };
  // Disabling all turns off only the non-critical services; critical ones keep their defaults.
  std::map<std::string, std::string> allOff = defaults;
  for (const auto& n : nonCritical) allOff[n] = "absent";

  struct Case {
    const char* what;
    std::vector<std::string> enabled, disabled;
    std::map<std::string, std::string> modes;
    const char* logged;  // nullptr: no error logged
  } cases[] = {
      {"nothing", {}, {}, defaults, nullptr},
      {"all and all", {"all"}, {"all"}, all("auto"), nullptr},
      {"disable all", {}, {"all"}, allOff, nullptr},
      {"default among names", {"default", someNonCritical}, {"default", "ordan-networking", someNonCritical}, defaults,
       nullptr},
      {"disable one", {}, {someNonCritical}, with(defaults, someNonCritical, "absent"), nullptr},
      {"critical stays", {}, {"ordan-networking"}, defaults, nullptr},
      {"unknown names logged, others processed", {"no-such-on"}, {"no-such-off", someNonCritical},
       with(defaults, someNonCritical, "absent"), "change service mode failed"},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh cluster with its own log, so modes and messages do not carry
    // over between cases.
    clusterconfig::Cluster fresh = clusterconfig::NewClusterConfig();
    Capture logs;
    fresh.InitLogger(false, false, logs.File());
    clusterconfig::SetBaseServicesList(fresh, c.enabled, c.disabled);
    std::map<std::string, std::string> modes;
    for (const auto& r : rows) modes[r.Name] = clusterconfig::GetComponentMode(fresh, r.Name);
    EXPECT_EQ(modes, c.modes) << c.what;
    std::string text = logs.Text();
    if (c.logged) {
      EXPECT_NE(text.find(c.logged), std::string::npos) << c.what << ": " << text;
      EXPECT_NE(text.find("no-such-on"), std::string::npos) << c.what;
      EXPECT_NE(text.find("no-such-off"), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(text.find("change service mode failed"), std::string::npos) << c.what << ": " << text;
    }
  }
  clusterconfig::Cluster fresh = clusterconfig::NewClusterConfig();
  auto list = clusterconfig::GetBaseNonCriticalComponentsList(fresh);
  EXPECT_EQ(std::set<std::string>(list.begin(), list.end()), nonCritical);
}

// Each group setup writes one OrdanServiceConfig per catalogue entry, and mgmt adds to base
// without replacing it.
TEST_F(ServicesTest, SetupGroupsWriteEveryServiceOfTheGroup) {
  Connect();
  ASSERT_FALSE(clusterconfig::SetupBaseServices(cluster, out.File()));
  auto list = Get(kOscPath);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ((*list)["items"].size(), systemservices::base::Catalogue().size());
  ASSERT_FALSE(clusterconfig::SetupMgmtServices(cluster, out.File()));
  list = Get(kOscPath);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ((*list)["items"].size(), systemservices::base::Catalogue().size() + systemservices::mgmt::Catalogue().size());
  EXPECT_EQ(out.Text(),
            "Установка системных компонентов (base) кластера...\nМожет занять несколько минут.\n"
            "Установка системных компонентов (mgmt) кластера...\nМожет занять несколько минут.\n");

  // A client the server refuses every write fails the step with the group's failures.
  auto kc = server->UserKubeconfig("nobody");
  ASSERT_TRUE(kc.ok());
  auto cfg = k8s::RestConfigFromKubeconfig(*kc);
  ASSERT_TRUE(cfg.ok());
  auto refused = k8s::Client::New(*cfg, clusterconfig::ClusterClientScheme());
  ASSERT_TRUE(refused.ok());
  clusterconfig::SetClusterClient(cluster, *refused);
  auto err = clusterconfig::SetupMgmtServices(cluster, out.File());
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.message().rfind("ошибка установки системных компонентов: setup services failed: ", 0), 0u)
      << err.message();
  EXPECT_TRUE(k8s::IsForbidden(err)) << err.message();
}


// The wait for the services: every critical base service deployed, the networking
// service beforehand in mode "absent" and without annotations.
class ServicesWaitTest : public ServicesTest {
 protected:
  // A bare networking object in mode "absent" is created before the base setup, so the wait prints
  // networking with the absent state rather than as deployed.
  void SetUp() override {
    ServicesTest::SetUp();
    if (HasFatalFailure()) return;
    Connect();
    json bare = {{"apiVersion", "ops.ordan.example/v1beta1"},
                 {"kind", "OrdanServiceConfig"},
                 {"metadata", {{"name", "ordan-networking"}}},
                 {"spec", {{"mode", "absent"}, {"chart", "ordan-networking"}}}};
    ASSERT_TRUE(server->Admin()->OrdanServiceConfigs().Create(ctx, bare).ok());
    ASSERT_FALSE(clusterconfig::SetupBaseServices(cluster, out.File()));
    for (const auto& r : systemservices::base::Catalogue()) {
      if (r.Critical) critical.push_back(r.Name);
      uiName[r.Name] = r.UIname;
    }
    // At least three critical services are needed, because the timeout test leaves two not ready
    // and the cut-watch test splits them into halves.
    ASSERT_GE(critical.size(), 3u);
    std::reverse(critical.begin(), critical.end());  // not the order the server lists them in
    wait.Out = waitOut.File();  // the deployment's message stays out of the wait's output
  }
  // Networking's row shows its raw name with the absent state; the others show their UI name with
  // the deployed state.
  std::string LineOf(const std::string& name) {
    if (name == "ordan-networking") return Line(name, "отсутствует");
    return Line(uiName.at(name), "развернут");
  }
  std::string Printed() { return waitOut.Text(); }

  std::vector<std::string> critical;
  std::map<std::string, std::string> uiName;
  Capture waitOut;
};

// Rows appear in the order services become ready, once each; a non-critical service is not awaited
// and prints nothing.
TEST_F(ServicesWaitTest, ReadyServicesPrintedOnceInArrivalOrder) {
  auto done = WaitAsync(seconds(30));
  AwaitWatches(kOscPath);
  std::string expected = "Статус установки системных сервисов:\n";
  for (const auto& r : systemservices::base::Catalogue())
    if (!r.Critical) {
      Ready(r.Name);  // not awaited: not printed
      break;
    }
  for (size_t i = 0; i < critical.size(); ++i) {
    Ready(critical[i]);
    expected += LineOf(critical[i]);
    // Toggling the first service to not ready and back must not print its row a second time.
    if (i == 0) {  // ready again after a change: still one line
      Ready(critical[0], false);
      Ready(critical[0]);
    }
  }
  ASSERT_EQ(done.wait_for(seconds(10)), std::future_status::ready);
  auto err = done.get();
  EXPECT_FALSE(err) << err.message();
  EXPECT_EQ(Printed(), expected);
}

// When all are ready beforehand, the first list ends the wait at once; their order is not fixed,
// so lines are compared as a multiset, including the empty piece Split yields after the final
// newline.
TEST_F(ServicesWaitTest, AlreadyReadyServicesEndTheWaitAtOnce) {
  for (const auto& n : critical) Ready(n);
  auto start = Clock::now();
  auto err = clusterconfig::WaitSystemServicesReady(cluster, seconds(30), true, false, wait);
  EXPECT_FALSE(err) << err.message();
  EXPECT_LT(Clock::now() - start, seconds(3));
  std::multiset<std::string> lines;
  for (const auto& l : util::Split(Printed(), "\n")) lines.insert(l + "\n");
  std::multiset<std::string> expected = {"Статус установки системных сервисов:\n", "\n"};
  for (const auto& n : critical) expected.insert(LineOf(n));
  EXPECT_EQ(lines, expected);
}

TEST_F(ServicesWaitTest, CutAndExpiredWatchesStillFinishWithoutRepeats) {
  // The server cuts idle watch connections, forcing the waiter to list and watch again.
  ASSERT_FALSE(server->SetOption("watchIdleCut", 1));
  auto done = WaitAsync(seconds(30));
  AwaitWatches(kOscPath);
  // Events lost with a cut connection come back with the next list, in its order: the
  // halves are compared as sets, in their order.
  std::multiset<std::string> first, second;
  size_t half = critical.size() / 2;
  for (size_t i = 0; i < half; ++i) {
    Ready(critical[i]);
    first.insert(LineOf(critical[i]));
  }
  AwaitWatches(kOscPath, 3);  // cut twice; each new list shows the ready ones again
  // Expired watches force a fresh list as well; services already printed must not be printed
  // again.
  ASSERT_FALSE(server->ExpireWatches("ordanserviceconfigs"));
  for (size_t i = half; i < critical.size(); ++i) {
    Ready(critical[i]);
    second.insert(LineOf(critical[i]));
  }
  ASSERT_EQ(done.wait_for(seconds(15)), std::future_status::ready);
  auto err = done.get();
  EXPECT_FALSE(err) << err.message();
  auto lines = util::Split(Printed(), "\n");
  // Exactly the header, one row per critical service and the empty final piece: any repeat from a
  // relist would add lines.
  ASSERT_EQ(lines.size(), critical.size() + 2) << Printed();
  EXPECT_EQ(lines.front(), "Статус установки системных сервисов:");
  std::multiset<std::string> gotFirst, gotSecond;
  for (size_t i = 1; i <= critical.size(); ++i) (i <= half ? gotFirst : gotSecond).insert(lines[i] + "\n");
  EXPECT_EQ(gotFirst, first);
  EXPECT_EQ(gotSecond, second);
}

// Two critical services never become ready, so the wait must last at least the 1500 ms timeout and
// then name them.
TEST_F(ServicesWaitTest, TimeOutNamesTheServicesNotReady) {
  std::vector<std::string> left = {critical[0], critical[1]};
  for (size_t i = 2; i < critical.size(); ++i) Ready(critical[i]);
  auto start = Clock::now();
  auto err = clusterconfig::WaitSystemServicesReady(cluster, milliseconds(1500), true, false, wait);
  auto took = Clock::now() - start;
  ASSERT_TRUE(err.failed());
  EXPECT_GE(took, milliseconds(1500));
  EXPECT_LT(took, seconds(5));
  EXPECT_TRUE(util::Is(err, k8s::ErrWaitTimeout));
  // The message lists the not-ready names sorted and joined with ", ", after the count of
  // not-ready services out of the number awaited.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(err.message(), util::Sprintf("истекло время ожидания готовности системных сервисов: не готовы 2 из %d: %s",
                                         critical.size(), util::Join(left, ", ")));
}

// Nothing is made ready here, so each timeout message lists exactly the awaited set: critical or
// all services, of base alone or of base plus mgmt.
TEST_F(ServicesWaitTest, AwaitedServicesByFlags) {
  const auto& base = systemservices::base::Catalogue();
  const auto& mgmt = systemservices::mgmt::Catalogue();
  std::set<std::string> allBase, allMgmt;
  for (const auto& r : base) allBase.insert(r.Name);
  for (const auto& r : mgmt) allMgmt.insert(r.Name);
  auto join = [](std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  struct Case {
    bool onlyCritical, management;
    std::set<std::string> awaited;
  } cases[] = {
      {true, false, CriticalOf(base)},
      {false, false, allBase},
      {true, true, join(CriticalOf(base), CriticalOf(mgmt))},
      {false, true, join(allBase, allMgmt)},
  };
  // Mgmt must have critical services, otherwise the two critical-only cases would expect the same
  // set.
  ASSERT_FALSE(CriticalOf(mgmt).empty());
  for (const auto& c : cases) {
    auto err = clusterconfig::WaitSystemServicesReady(cluster, milliseconds(500), c.onlyCritical, c.management, wait);
    std::vector<std::string> names(c.awaited.begin(), c.awaited.end());
    EXPECT_EQ(err.message(), util::Sprintf("истекло время ожидания готовности системных сервисов: не готовы %d из %d: %s",
                                           names.size(), names.size(), util::Join(names, ", ")))
        << c.onlyCritical << c.management;
  }
}

// An error event from the server ends the wait at once, not at its 30 s timeout, and the server's
// message is kept in the error.
TEST_F(ServicesWaitTest, ErrorEventEndsTheWaitWithItsMessage) {
  auto start = Clock::now();
  auto done = WaitAsync(seconds(30));
  AwaitWatches(kOscPath);
  ASSERT_FALSE(server->SendWatchError(500, "InternalError", "etcdserver: request timed out", "ordanserviceconfigs"));
  ASSERT_EQ(done.wait_for(seconds(5)), std::future_status::ready);
  auto err = done.get();
  EXPECT_LT(Clock::now() - start, seconds(6));
  EXPECT_TRUE(util::Is(err, k8s::ErrWatchErrorEvent));
  EXPECT_EQ(err.message(),
            "ошибка ожидания готовности системных сервисов: сервер прервал watch: etcdserver: request timed out");
}

// Only the REST config is replaced, since the wait watches through it; the refusal returns
// promptly as Forbidden, not as a timeout.
TEST_F(ServicesWaitTest, RefusedWatchIsReturnedAsIs) {
  auto kc = server->UserKubeconfig("nobody");
  ASSERT_TRUE(kc.ok());
  auto cfg = k8s::RestConfigFromKubeconfig(*kc);
  ASSERT_TRUE(cfg.ok());
  cluster.remoteRESTConfig = std::make_shared<k8s::RestConfig>(*cfg);
  auto start = Clock::now();
  auto err = clusterconfig::WaitSystemServicesReady(cluster, seconds(30), true, false, wait);
  EXPECT_LT(Clock::now() - start, seconds(5));
  EXPECT_TRUE(k8s::IsForbidden(err)) << err.message();
  EXPECT_EQ(err.message().find("истекло"), std::string::npos) << err.message();
}

}  // namespace
