// The bring-up on lab nodes, in the install pipeline's order: node preparation through
// the agent, kubeadm init with the cluster client, the joins, the masters of a cluster
// without workers, the init Job, the base services and the wait for the critical ones,
// against the lab's emulated cluster (real SSH, kubeadm and API server stand-ins).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include "clusterconfig/bringup_fakes.h"
#include "clusterconfig/bringup_lab.h"
#include "lab/fakeapi/fake_api_server.h"
#include "systemservices/catalogue.h"
#include "util/format.h"

namespace {

namespace fs = std::filesystem;
using bringuplab::Layout;
using bringuplab::Step;
using bringuptest::CapturedLog;
using testlab::Node;

// API VIP and ingress VIP of these tests (never given to a lab node; other lab tests
// use other addresses).
constexpr const char* kApiVIP = "10.213.7.231";
constexpr const char* kIngressVIP = "10.213.7.232";

class WorkDirs {
 public:
  WorkDirs() {
    char tmpl[] = "/tmp/bringup-lab-XXXXXX";
    base_ = mkdtemp(tmpl);
  }
  ~WorkDirs() { fs::remove_all(base_); }
  std::string New() {
    const std::string d = base_ + "/run" + std::to_string(++n_);
    fs::create_directories(d);
    return d;
  }

 private:
  std::string base_;
  int n_ = 0;
};

std::unique_ptr<fakeapi::FakeApiServer> Attach(const Node& n) {
  auto s = fakeapi::FakeApiServer::Attach(testlab::ReadLocalFile(n.HostPath("/etc/kubernetes/admin.conf")));
  EXPECT_TRUE(s.ok()) << s.error().message();
  return s.ok() ? std::move(*s) : nullptr;
}

int CountCalls(const Node& n, const std::string& program, const std::vector<std::string>& argsPrefix = {}) {
  int count = 0;
  for (const auto& call : n.Calls())
    if (call.program == program && call.args.size() >= argsPrefix.size() &&
        std::equal(argsPrefix.begin(), argsPrefix.end(), call.args.begin()))
      ++count;
  return count;
}

// Every recorded call of a stand-in that is not a read: anything but the agent's
// version and node facts.
std::vector<std::string> ChangingCalls(const Node& n) {
  std::vector<std::string> out;
  for (const auto& call : n.Calls()) {
    const bool read = call.program == "ordd" && (call.args == std::vector<std::string>{"version"} ||
                                                 call.args == std::vector<std::string>{"node", "info"});
    if (read) continue;
    std::string line = call.program;
    for (const auto& a : call.args) line += " " + a;
    out.push_back(n.name + ": " + line);
  }
  return out;
}

// Requests of the server's record other than the test's own and reads.
std::vector<std::string> Writes(const fakeapi::FakeApiServer& api) {
  std::vector<std::string> out;
  auto reqs = api.Requests();
  EXPECT_TRUE(reqs.ok());
  if (!reqs.ok()) return {"no record"};
  for (const auto& r : *reqs) {
    const std::string method = r["method"], path = r["path"];
    if (path.rfind("/__fake/", 0) == 0 || method == "GET") continue;
    out.push_back(method + " " + path);
  }
  return out;
}

// Every request of the server's record but the test's own, "METHOD PATH" each.
std::vector<std::string> Requests(const fakeapi::FakeApiServer& api) {
  std::vector<std::string> out;
  auto reqs = api.Requests();
  EXPECT_TRUE(reqs.ok());
  if (!reqs.ok()) return {"no record"};
  for (const auto& r : *reqs) {
    const std::string method = r["method"], path = r["path"];
    if (path.rfind("/__fake/", 0) != 0) out.push_back(method + " " + path);
  }
  return out;
}

std::set<std::string> NodeNames(const fakeapi::FakeApiServer& api) {
  std::set<std::string> names;
  auto list = api.Admin()->Nodes().List(util::Context::Background());
  EXPECT_TRUE(list.ok());
  if (list.ok())
    for (const auto& item : (*list)["items"]) names.insert(item["metadata"]["name"].get<std::string>());
  return names;
}

std::vector<std::string> LinesStartingWith(CapturedLog& log, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : log.Lines())
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::string ResultLine(const Node& n, bool ok) { return util::Sprintf("%-30s%-10s", n.hostname, ok ? "успешно" : "ошибка"); }

// Prints each step's wall time (the test's output shows where its time goes).
void Took(const Step& s, double seconds) { std::printf("[ step     ] %s %.2f s\n", s.name.c_str(), seconds); }

// The record made from the layout, and every step run on it up to the first failure.
struct Outcome {
  std::optional<clusterconfig::Cluster> c;  // none when the record could not be made
  util::Error err;
  std::string failed;  // the failed step, "MakeCluster" for the record itself
};

Outcome BringUp(const testlab::Lab& lab, const Layout& layout, CapturedLog& log) {
  Outcome o;
  auto made = bringuplab::MakeCluster(lab, layout, log.File());
  if (!made) {
    o.err = made.error();
    o.failed = "MakeCluster";
    return o;
  }
  o.c.emplace(std::move(*made));
  bringuplab::Fast fast(log.File());
  o.err = bringuplab::RunSteps(bringuplab::Steps(*o.c, fast), &o.failed, Took);
  return o;
}

// Dry runs on fresh nodes and on a running cluster change nothing; a failing kubeadm
// init ends the bring-up before any join; one master comes up with its services.
TEST(BringupLab, DryRunsFailingInitAndOneMasterUpWithItsServices) {
  TESTLAB_REQUIRE(lab, 2);
  const Node& m = lab->node(0);
  const Node& w = lab->node(1);
  WorkDirs dirs;
  for (const Node* n : {&m, &w}) ASSERT_FALSE(bringuplab::ResetNode(*n));

  {  // A dry run on fresh nodes reads their facts and nothing else.
    SCOPED_TRACE("dry run on fresh nodes");
    CapturedLog log;
    Outcome o = BringUp(*lab, Layout{{&m}, {&w}, "", kIngressVIP, dirs.New(), true, true}, log);
    ASSERT_FALSE(o.err) << o.failed << ": " << o.err.message() << "\n" << log.Text();
    EXPECT_FALSE(o.c->remoteCtrlClient);  // no cluster to connect to
    for (const Node* n : {&m, &w}) {
      EXPECT_EQ(ChangingCalls(*n), std::vector<std::string>{});
      EXPECT_EQ(CountCalls(*n, "ordd", {"node", "info"}), 1) << n->name;
      for (const char* p : {"/etc/ordd/nci.json", "/root/kubeadmconfig.yaml", "/etc/kubernetes/admin.conf"})
        EXPECT_FALSE(fs::exists(n->HostPath(p))) << n->name << " " << p;
    }
    // The first node's file was built and logged all the same.
    EXPECT_EQ(LinesStartingWith(log, "init-конфигурация кластера: ").size(), 1u) << log.Text();
  }

  {  // A failing kubeadm init: its error, and the worker is prepared but never joins.
    SCOPED_TRACE("failing init");
    ASSERT_FALSE(bringuplab::Script(m, "kubeadm.init.rc", "1"));
    ASSERT_FALSE(bringuplab::Script(m, "kubeadm.init.err", "[ERROR CRI]: container runtime is not running\n"));
    CapturedLog log;
    Outcome o = BringUp(*lab, Layout{{&m}, {&w}, "", kIngressVIP, dirs.New()}, log);
    ASSERT_EQ(o.failed, "BootstrapCluster") << o.err.message();
    EXPECT_EQ(o.err.message().rfind("ошибка инициализации кластера: ", 0), 0u) << o.err.message();
    EXPECT_NE(o.err.message().find("container runtime is not running"), std::string::npos) << o.err.message();
    EXPECT_EQ(LinesStartingWith(log, "Инициализация первого узла кластера"),
              std::vector<std::string>{"Инициализация первого узла кластера " + m.hostname + " ошибка"});
    EXPECT_TRUE(LinesStartingWith(log, "Добавление узлов в кластер").empty());
    EXPECT_EQ(CountCalls(m, "kubeadm", {"init"}), 1);
    EXPECT_EQ(CountCalls(m, "kubeadm", {"token"}), 0);
    EXPECT_EQ(CountCalls(w, "ordd", {"setup"}), 1);
    EXPECT_EQ(CountCalls(w, "kubeadm"), 0);
    EXPECT_FALSE(fs::exists(w.HostPath("/root/kubeadmconfig.yaml")));
    EXPECT_FALSE(o.c->remoteCtrlClient);
  }

  // One master: every step of the pipeline, checked as it ends.
  ASSERT_FALSE(bringuplab::ResetNode(m, {1, 0.2}));
  CapturedLog log;
  auto made = bringuplab::MakeCluster(*lab, Layout{{&m}, {}, "", kIngressVIP, dirs.New()}, log.File());
  ASSERT_TRUE(made.ok()) << made.error().message();
  clusterconfig::Cluster& c = *made;
  bringuplab::Fast fast(log.File());
  CapturedLog waitOut;
  fast.wait.Out = waitOut.File();
  auto steps = bringuplab::Steps(c, fast);
  // The pipeline of install cluster, in its order, then the flow's wait.
  std::vector<std::string> stepNames;
  for (const auto& s : steps) stepNames.push_back(s.name);
  EXPECT_EQ(stepNames, (std::vector<std::string>{"SetUpDefaults", "GenerateAndSafeClusterConfig", "Save",
                                             "OutputToLogClusterDescription", "SaveHAProxyConfig", "PrepareNodes",
                                             "BootstrapCluster", "JoinNodes",
                                             "AdjustMasterLabelsAndTaintsToClusterConfig", "RunInit",
                                             "SetupIngressVIP", "SetupBaseServices", "WaitSystemServicesReady"}));
  {
    std::string failed;
    util::Error err = bringuplab::RunSteps(bringuplab::Until(steps, "SaveHAProxyConfig"), &failed, Took);
    ASSERT_FALSE(err) << failed << ": " << err.message() << "\n" << log.Text();
  }
  auto run = [&](const std::string& name) {
    auto it = std::find_if(steps.begin(), steps.end(), [&](const Step& s) { return s.name == name; });
    if (it == steps.end()) return util::Error::New("no step " + name);
    const auto start = std::chrono::steady_clock::now();
    util::Error err = it->run();
    Took(*it, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return err;
  };

  log.Mark();
  util::Error err = run("PrepareNodes");
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Настройка узлов", ResultLine(m, true)}));
  EXPECT_EQ(CountCalls(m, "ordd", {"setup"}), 1);
  const std::string nci = testlab::ReadLocalFile(m.HostPath("/etc/ordd/nci.json"));
  EXPECT_NE(nci.find("{\"metadata\":{\"name\":\"OrdanInit\""), std::string::npos) << m.HostPath("/etc/ordd/nci.json") << ": " << nci.substr(0, 300);

  const auto initStart = std::chrono::steady_clock::now();
  err = run("BootstrapCluster");
  ASSERT_FALSE(err) << err.message() << "\n" << log.Text();
  EXPECT_EQ(CountCalls(m, "kubeadm", {"init"}), 1);
  ASSERT_TRUE(c.remoteCtrlClient);
  EXPECT_TRUE(fs::is_regular_file(c.GetWorkDir() + "/clusteradmin.conf"));
  auto api = Attach(m);
  ASSERT_TRUE(api);
  EXPECT_EQ(NodeNames(*api), std::set<std::string>{m.hostname});
  // The Node as an older kubeadm leaves a control-plane node: the legacy master marks.
  auto node = api->Admin()->Nodes().Get(util::Context::Background(), m.hostname);
  ASSERT_TRUE(node.ok());
  (*node)["metadata"]["labels"]["node-role.kubernetes.io/master"] = "";
  (*node)["spec"]["taints"].push_back({{"key", "node-role.kubernetes.io/master"}, {"effect", "NoSchedule"}});
  ASSERT_TRUE(api->Admin()->Nodes().Update(util::Context::Background(), *node).ok());

  log.Mark();
  err = run("JoinNodes");
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Добавление узлов в кластер"});  // no task
  EXPECT_EQ(CountCalls(m, "kubeadm", {"token"}), 0);
  EXPECT_EQ(CountCalls(m, "kubeadm", {"join"}), 0);
  err = run("AdjustMasterLabelsAndTaintsToClusterConfig");
  ASSERT_FALSE(err) << err.message();
  node = api->Admin()->Nodes().Get(util::Context::Background(), m.hostname);
  ASSERT_TRUE(node.ok());
  EXPECT_FALSE((*node)["metadata"]["labels"].contains("node-role.kubernetes.io/master")) << node->dump();
  for (const auto& t : (*node)["spec"].value("taints", nlohmann::json::array()))
    EXPECT_NE(t["key"], "node-role.kubernetes.io/master") << node->dump();

  err = run("RunInit");
  ASSERT_FALSE(err) << err.message();
  // The emulator completes the Job a second after it was created.
  EXPECT_GE(std::chrono::steady_clock::now() - initStart, std::chrono::seconds(1));
  auto job = api->Admin()->Jobs(clusterconfig::InitNamespace).Get(util::Context::Background(), clusterconfig::InitJobName);
  ASSERT_TRUE(job.ok());
  bool complete = false;
  for (const auto& cond : (*job)["status"].value("conditions", nlohmann::json::array()))
    complete = complete || (cond["type"] == "Complete" && cond["status"] == "True");
  EXPECT_TRUE(complete) << job->dump();
  EXPECT_TRUE(api->Admin()->ConfigMaps(clusterconfig::InitNamespace)
                  .Get(util::Context::Background(), clusterconfig::InitConfigMapName)
                  .ok());

  ASSERT_FALSE(run("SetupIngressVIP"));
  ASSERT_FALSE(api->ClearRequests());
  err = run("SetupBaseServices");
  ASSERT_FALSE(err) << err.message();
  auto list = api->Admin()->OrdanServiceConfigs().List(util::Context::Background());
  ASSERT_TRUE(list.ok());
  std::set<std::string> names, expected;
  for (const auto& item : (*list)["items"]) names.insert(item["metadata"]["name"].get<std::string>());
  for (const auto& r : systemservices::base::Catalogue()) expected.insert(r.Name);
  EXPECT_EQ(expected.size(), 33u);
  EXPECT_EQ(names, expected);
  // One create per service, nothing else written.
  EXPECT_EQ(Writes(*api), std::vector<std::string>(33, "POST /apis/ops.ordan.example/v1beta1/ordanserviceconfigs"));

  err = run("WaitSystemServicesReady");
  ASSERT_FALSE(err) << err.message() << "\n" << waitOut.Text();
  std::vector<std::string> printed = waitOut.Lines();
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(printed.front(), "Статус установки системных сервисов:");
  printed.erase(printed.begin());
  printed.erase(std::remove(printed.begin(), printed.end(), ""), printed.end());
  std::vector<std::string> want;
  for (const auto& r : systemservices::base::Catalogue()) {
    if (!r.Critical) continue;
    want.push_back(util::Sprintf("%-100s%-10s", r.UIname,
                                 r.Mode == "absent" ? clusterconfig::ServiceStateAbsent : clusterconfig::ServiceStateDeployed));
  }
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(Sorted(printed), Sorted(want)) << waitOut.Text();

  // A dry run on the running cluster: reads of the nodes and of the cluster only.
  m.ClearCalls();
  ASSERT_FALSE(api->ClearRequests());
  CapturedLog dryLog;
  // The host checks refuse a cluster member, even with --skip-check: the record gets
  // the node's facts without them.
  Outcome dry = BringUp(*lab, Layout{{&m}, {}, "", kIngressVIP, dirs.New(), true, true, false}, dryLog);
  ASSERT_FALSE(dry.err) << dry.failed << ": " << dry.err.message() << "\n" << dryLog.Text();
  EXPECT_TRUE(dry.c->remoteCtrlClient);  // connected from the node's admin kubeconfig
  EXPECT_EQ(ChangingCalls(m), std::vector<std::string>{});
  // The client's connection check is all the cluster is asked.
  EXPECT_EQ(Requests(*api), std::vector<std::string>{"GET /version"});
  EXPECT_EQ(NodeNames(*api), std::set<std::string>{m.hostname});
}

// Five nodes: two failing preparations reported together while the other three are
// prepared; then three masters on an API VIP and two workers joining at once.
TEST(BringupLab, FailingPreparationsThenThreeMastersAndTwoWorkersJoinAtOnce) {
  TESTLAB_REQUIRE(lab, 5);
  WorkDirs dirs;
  std::vector<const Node*> all;
  for (size_t i = 0; i < 5; ++i) {
    all.push_back(&lab->node(i));
    ASSERT_FALSE(bringuplab::ResetNode(lab->node(i)));
  }
  const Layout base{{all[0], all[1], all[2]}, {all[3], all[4]}, kApiVIP, kIngressVIP, ""};

  {
    SCOPED_TRACE("two failing preparations");
    for (const Node* n : {all[1], all[4]}) {
      ASSERT_FALSE(bringuplab::Script(*n, "ordd.setup.rc", "1"));
      ASSERT_FALSE(bringuplab::Script(*n, "ordd.setup.out", "ordd: setup failed on " + n->hostname + "\n"));
    }
    CapturedLog log;
    Layout l = base;
    l.workBase = dirs.New();
    Outcome o = BringUp(*lab, l, log);
    ASSERT_EQ(o.failed, "PrepareNodes") << o.err.message();
    const std::string& msg = o.err.message();
    EXPECT_EQ(msg.rfind("ошибка подготовки узлов 2 errors occurred:\n\t* ", 0), 0u) << msg;
    for (const Node* n : {all[1], all[4]}) EXPECT_NE(msg.find(n->addr), std::string::npos) << n->addr << "\n" << msg;
    for (const Node* n : {all[0], all[2], all[3]}) EXPECT_EQ(msg.find(n->addr), std::string::npos) << n->addr;
    std::vector<std::string> lines;
    for (const Node* n : all) {
      const bool ok = n != all[1] && n != all[4];
      lines.push_back(ResultLine(*n, ok));
      EXPECT_EQ(CountCalls(*n, "ordd", {"setup"}), 1) << n->name;
      EXPECT_EQ(CountCalls(*n, "kubeadm"), 0) << n->name;
      EXPECT_TRUE(fs::is_regular_file(n->HostPath("/etc/ordd/nci.json"))) << n->name;
    }
    // A master's configuration is not a worker's.
    EXPECT_NE(testlab::ReadLocalFile(all[0]->HostPath("/etc/ordd/nci.json")),
              testlab::ReadLocalFile(all[3]->HostPath("/etc/ordd/nci.json")));
    EXPECT_EQ(Sorted(LinesStartingWith(log, "node")), Sorted(lines)) << log.Text();
  }

  for (const Node* n : all) ASSERT_FALSE(bringuplab::ResetNode(*n));
  // sudo keeps a log of its own commands in the bootstrap node, so the hash command
  // (the machine's real openssl, no stand-in) is counted too.
  const Node& boot = *all[0];
  CapturedLog log;
  Layout l = base;
  l.workBase = dirs.New();
  auto made = bringuplab::MakeCluster(*lab, l, log.File());
  ASSERT_TRUE(made.ok()) << made.error().message();
  clusterconfig::Cluster& c = *made;
  ASSERT_TRUE(clusterconfig::GetBootstrapNode(c));
  ASSERT_EQ(clusterconfig::GetBootstrapNode(c)->GetAddress(), boot.addr);
  bringuplab::Fast fast(log.File());
  ASSERT_EQ(boot.Exec("printf 'Defaults logfile=/var/lib/ordlab/sudo.log\\nDefaults loglinelen=0\\n' > "
                      "/etc/sudoers.d/zz-ordlab-log && chmod 0440 /etc/sudoers.d/zz-ordlab-log && "
                      "rm -f /var/lib/ordlab/sudo.log"),
            0);
  std::string failed;
  util::Error err = bringuplab::RunSteps(bringuplab::Until(bringuplab::Steps(c, fast), "JoinNodes"), &failed, Took);
  (void)boot.Exec("rm -f /etc/sudoers.d/zz-ordlab-log");
  ASSERT_FALSE(err) << failed << ": " << err.message() << "\n" << log.Text();

  EXPECT_EQ(CountCalls(boot, "kubeadm", {"token", "create"}), 1);
  const std::string sudoLog = testlab::ReadLocalFile(boot.HostPath("/var/lib/ordlab/sudo.log"));
  auto count = [&](const std::string& s) {
    int k = 0;
    for (size_t p = sudoLog.find(s); p != std::string::npos; p = sudoLog.find(s, p + 1)) ++k;
    return k;
  };
  EXPECT_EQ(count("COMMAND=/usr/bin/openssl x509 -in /etc/kubernetes/pki/ca.crt -pubkey -noout"), 1) << sudoLog;
  EXPECT_EQ(count("COMMAND=/usr/bin/kubeadm token create"), 1) << sudoLog;
  for (const Node* n : all) {
    EXPECT_EQ(CountCalls(*n, "kubeadm", {"join"}), n == &boot ? 0 : 1) << n->name;
    EXPECT_EQ(CountCalls(*n, "kubeadm", {"init"}), n == &boot ? 1 : 0) << n->name;
  }
  // One join file shape for all: the VIP endpoint, the token, the CA-key hash.
  std::set<std::string> discovery;
  for (const Node* n : {all[1], all[2], all[3], all[4]}) {
    const std::string f = testlab::ReadLocalFile(n->HostPath("/root/kubeadmconfig.yaml"));
    EXPECT_NE(f.find(std::string(kApiVIP) + ":6443"), std::string::npos) << f;
    EXPECT_EQ(f.find("controlPlane:") != std::string::npos, n == all[1] || n == all[2]) << n->name;
    discovery.insert(f.substr(f.find("bootstrapToken:"), f.find("caCertHashes:") - f.find("bootstrapToken:")));
  }
  EXPECT_EQ(discovery.size(), 1u);
  std::vector<std::string> lines;
  for (const Node* n : {all[1], all[2], all[3], all[4]}) lines.push_back(ResultLine(*n, true));
  std::vector<std::string> results;
  for (const auto& line : log.Lines())
    if (line.rfind("node", 0) == 0 && line.find("успешно") != std::string::npos) results.push_back(line);
  // Five preparation lines, then four join lines.
  ASSERT_EQ(results.size(), 9u) << log.Text();
  EXPECT_EQ(Sorted({results.begin() + 5, results.end()}), Sorted(lines));

  auto api = Attach(boot);
  ASSERT_TRUE(api);
  std::set<std::string> hostnames;
  for (const Node* n : all) hostnames.insert(n->hostname);
  EXPECT_EQ(NodeNames(*api), hostnames);
  for (const Node* n : all) {
    auto node = api->Admin()->Nodes().Get(util::Context::Background(), n->hostname);
    ASSERT_TRUE(node.ok());
    const bool master = n == all[0] || n == all[1] || n == all[2];
    EXPECT_EQ((*node)["metadata"]["labels"].contains("node-role.kubernetes.io/control-plane"), master) << n->name;
  }
  // With workers the masters keep their marks: nothing is asked of the cluster.
  ASSERT_FALSE(api->ClearRequests());
  ASSERT_FALSE(clusterconfig::AdjustMasterLabelsAndTaintsToClusterConfig(c));
  EXPECT_EQ(Requests(*api), std::vector<std::string>{});
}

}  // namespace
