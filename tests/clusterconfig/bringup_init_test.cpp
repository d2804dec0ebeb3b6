// kubeadm init on the bootstrap master, the cluster client, and the masters of a
// cluster without workers, against scripted hosts and the in-memory API server.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "clusterconfig/bringup_fixture.h"
#include "k8s/object.h"
#include "k8s/rest_config.h"
#include "lab/fakeapi/fake_api_server.h"

namespace {

using bringuptest::BringupTest;
using nlohmann::json;
using namespace std::chrono_literals;

// These exact command prefixes are what the scripted hosts match in On and Count.
const char* kInit = "sudo /usr/bin/kubeadm init --config /root/kubeadmconfig.yaml";
const char* kCreateUser = "sudo kubeadm kubeconfig user";
const char* kBind = "sudo kubectl create clusterrolebinding";

clusterconfig::ClientPolling Fast() {
  clusterconfig::ClientPolling p;
  // A 10ms interval keeps client polling quick, and the 10s timeout leaves room on slow machines.
  p.Interval = 10ms;
  p.Timeout = 10s;
  return p;
}

class BootstrapTest : public BringupTest {
 protected:
  // Each test gets its own fake API server. The work directory under it keeps one test's client
  // kubeconfig away from another's.
  void SetUp() override {
    auto s = fakeapi::FakeApiServer::Start();
    ASSERT_TRUE(s.ok()) << s.error().message();
    server = std::move(*s);
    Build(3, 2);
    c.workDir = server->Dir() + "/work";
    std::filesystem::create_directories(c.workDir);
  }
  // The bootstrap node's kubeadm makes the user's kubeconfig; its kubectl binding is made here.
  void UserOnNode() {
    // The server issues this kubeconfig and binds the role itself. The output the node prints for
    // kubeadm kubeconfig user therefore really authenticates, while the node's binding command
    // only has to succeed.
    auto kc = server->UserKubeconfig("ordan");
    ASSERT_TRUE(kc.ok());
    // These server helpers return an error that is false on success, so ASSERT_FALSE checks that
    // they worked.
    ASSERT_FALSE(server->BindClusterRole("ordan"));
    // A reply is {output, error}. The bootstrap host prints the real kubeconfig as the command's
    // output.
    masterHosts[0]->On(kCreateUser, {*kc, ""});
    masterHosts[0]->On(kBind, {"clusterrolebinding.rbac.authorization.k8s.io/rb-cluster-admin-ordan created\n", ""});
  }
  std::vector<std::string> Methods() {
    auto reqs = server->Requests();
    EXPECT_TRUE(reqs.ok());
    std::vector<std::string> m;
    if (reqs.ok())
      for (const auto& r : *reqs)
        if (r["path"].get<std::string>().rfind("/__fake/", 0) != 0) m.push_back(r["method"].get<std::string>());
    return m;
  }

  std::unique_ptr<fakeapi::FakeApiServer> server;
};

TEST_F(BootstrapTest, InitThenClient) {
  UserOnNode();
  util::Error err = clusterconfig::BootstrapCluster(c, Fast());
  ASSERT_FALSE(err) << err.message();
  ASSERT_TRUE(c.remoteCtrlClient);

  auto& boot = *masterHosts[0];
  auto cmds = boot.Commands();
  // The kubelet, the images, init, then the administrator's user and binding.
  EXPECT_EQ(cmds, (std::vector<std::string>{
                      "sudo systemctl daemon-reload", "sudo systemctl enable kubelet", "sudo systemctl restart kubelet",
                      "sudo /usr/bin/kubeadm config images pull --config /root/kubeadmconfig.yaml", kInit,
                      "sudo kubeadm kubeconfig user --client-name='ordan' --config '/root/kubeadmconfig.yaml'",
                      "sudo kubectl create clusterrolebinding 'rb-cluster-admin-ordan' --clusterrole='cluster-admin' "
                      "--user='ordan' --kubeconfig='/etc/kubernetes/admin.conf'"}));
  // Files() returns a copy, and operator[] reads the config from it.
  const std::string file = boot.Files()["/root/kubeadmconfig.yaml"].content;
  EXPECT_NE(file.find("kind: InitConfiguration"), std::string::npos);
  EXPECT_EQ(file.find("JoinConfiguration"), std::string::npos);
  // Every host except index 0, the bootstrap master, must be untouched by init.
  for (size_t i = 1; i < AllHosts().size(); ++i) EXPECT_TRUE(AllHosts()[i]->Commands().empty());

  EXPECT_EQ(LinesStartingWith("Инициализация первого узла кластера"),
            std::vector<std::string>{"Инициализация первого узла кластера m1 успешно"});
  // The config is logged as a JSON-escaped field, which is why the search looks for a literal
  // backslash-n.
  auto logged = LinesStartingWith("init-конфигурация кластера: \t{\"config\": ");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("kind: InitConfiguration\\n"), std::string::npos);

  // The client works and is kept.
  EXPECT_TRUE(c.remoteCtrlClient->Nodes().List(c.GetContext()).ok());
  // A second SetupClusterClient with a client already set runs no new command on the node, so the
  // existing client is kept.
  auto before = boot.Commands().size();
  ASSERT_FALSE(clusterconfig::SetupClusterClient(c, Fast()));
  EXPECT_EQ(boot.Commands().size(), before);
}

TEST_F(BootstrapTest, FailingInitEndsWithoutClient) {
  UserOnNode();
  // The first failure is an error from the command itself. The second, at the re-scripting below,
  // has empty error text, and its output is carried verbatim into the message.
  masterHosts[0]->On(kInit, {"", "exit status 1"});
  util::Error err = clusterconfig::BootstrapCluster(c, Fast());
  EXPECT_EQ(err.message(),
            "ошибка инициализации кластера: ошибка выполнения команды добавления узла в кластер: exit status 1");
  EXPECT_EQ(LinesStartingWith("Инициализация первого узла кластера"),
            std::vector<std::string>{"Инициализация первого узла кластера m1 ошибка"});
  // After a failed init, the user's kubeconfig is never requested.
  EXPECT_EQ(masterHosts[0]->Count(kCreateUser), 0);
  EXPECT_FALSE(c.remoteCtrlClient);

  // Re-scripting the same prefix changes the reply, and BootstrapCluster runs again on the same c.
  masterHosts[0]->On(kInit, {"[init] error: port 6443 in use\n", ""});
  err = clusterconfig::BootstrapCluster(c, Fast());
  EXPECT_EQ(err.message(),
            "ошибка инициализации кластера: ошибка добавления узла в кластер: [init] error: port 6443 in use\n");
}

TEST_F(BootstrapTest, FileAndBootstrapNodeErrors) {
  for (auto& m : c.MasterNodes) m.BootstrapNode = false;
  EXPECT_EQ(clusterconfig::BootstrapCluster(c, Fast()).message(),
            "ошибка получения bootstrap-узла для инициализации кластера");
  c.MasterNodes[0].BootstrapNode = true;
  // An unparseable version fails while the config is generated, before any command or write on any
  // host.
  c.ClusterConfig.KubernetesVersion = "not-a-version";
  util::Error err = clusterconfig::BootstrapCluster(c, Fast());
  EXPECT_EQ(err.message().rfind("ошибка генерации конфигурации кластера: ", 0), 0u) << err.message();
  EXPECT_EQ(CommandsOnAllHosts(), 0);
}

// A dry run with no cluster on the node: the file is made and logged, nothing runs.
TEST_F(BootstrapTest, DryRunWithoutClusterRunsNothing) {
  UserOnNode();
  c.DryRun = true;
  // Requests made during SetUp are cleared, so Methods sees only what the dry run sends.
  ASSERT_FALSE(server->ClearRequests());
  util::Error err = clusterconfig::BootstrapCluster(c, Fast());
  ASSERT_FALSE(err) << err.message();
  EXPECT_FALSE(c.remoteCtrlClient);
  EXPECT_EQ(CommandsOnAllHosts(), 0);
  // The dry run's only host action is one read of the admin kubeconfig. That file is absent here,
  // so no client is made.
  EXPECT_EQ(masterHosts[0]->Reads(), std::vector<std::string>{"/etc/kubernetes/admin.conf"});
  EXPECT_EQ(LinesStartingWith("init-конфигурация кластера: \t").size(), 1u);
  EXPECT_TRUE(LinesStartingWith("Инициализация первого узла кластера").empty());
  EXPECT_TRUE(Methods().empty());
  EXPECT_FALSE(std::filesystem::exists(clusterconfig::GetClusterClientConfigFilepath(c)));
}

// A dry run on a node of a running cluster: a dry-run client from the node's admin kubeconfig.
TEST_F(BootstrapTest, DryRunOnRunningClusterConnectsDryRunClient) {
  UserOnNode();
  // With the admin kubeconfig now on the node, the dry run finds a running cluster.
  masterHosts[0]->PutFile("/etc/kubernetes/admin.conf", server->AdminKubeconfig());
  c.DryRun = true;
  ASSERT_FALSE(server->ClearRequests());
  util::Error err = clusterconfig::BootstrapCluster(c, Fast());
  ASSERT_FALSE(err) << err.message();
  ASSERT_TRUE(c.remoteCtrlClient);
  EXPECT_EQ(CommandsOnAllHosts(), 0);
  // The dry-run client only reads: every request that reaches the server is a GET.
  for (const auto& m : Methods()) EXPECT_EQ(m, "GET");

  json cm = {{"apiVersion", "v1"}, {"kind", "ConfigMap"}, {"metadata", {{"name", "probe"}, {"namespace", "default"}}}};
  // The create reports success to the caller, yet the object is missing on the server. Writes
  // through the dry-run client therefore never arrive.
  EXPECT_TRUE(c.remoteCtrlClient->ConfigMaps("default").Create(c.GetContext(), cm).ok());
  EXPECT_FALSE(server->Admin()->ConfigMaps("default").Get(c.GetContext(), "probe").ok());
  EXPECT_FALSE(std::filesystem::exists(clusterconfig::GetClusterClientConfigFilepath(c)));
}

// A dry run beside an earlier run's kubeconfig of a cluster that is gone: the file is
// neither read nor changed; the client comes from the node, as it would in a real run,
// which sets that file aside.
TEST_F(BootstrapTest, DryRunLeavesAnEarlierRunsKubeconfigAlone) {
  UserOnNode();
  const std::string path = clusterconfig::GetClusterClientConfigFilepath(c);
  const std::string earlier =
      std::regex_replace(*server->UserKubeconfig("ordan"), std::regex("server: \\S+"), "server: https://127.0.0.1:1");
  ASSERT_NE(earlier.find("server: https://127.0.0.1:1\n"), std::string::npos) << earlier;
  std::ofstream(path) << earlier;
  c.DryRun = true;
  util::Error err = clusterconfig::BootstrapCluster(c, Fast());
  ASSERT_FALSE(err) << err.message();
  EXPECT_FALSE(c.remoteCtrlClient);  // no cluster on the node
  // In the first pass, the earlier file is not the one read: the only read is admin.conf on the
  // node.
  EXPECT_EQ(masterHosts[0]->Reads(), std::vector<std::string>{"/etc/kubernetes/admin.conf"});

  masterHosts[0]->PutFile("/etc/kubernetes/admin.conf", server->AdminKubeconfig());
  ASSERT_FALSE(server->ClearRequests());
  err = clusterconfig::BootstrapCluster(c, Fast());
  ASSERT_FALSE(err) << err.message();
  ASSERT_TRUE(c.remoteCtrlClient);
  // Requests do reach the fake server, so the client was built from the node's admin.conf and not
  // from the file at path.
  EXPECT_FALSE(Methods().empty());
  for (const auto& m : Methods()) EXPECT_EQ(m, "GET");
  EXPECT_EQ(CommandsOnAllHosts(), 0);
  std::ifstream in(path);
  // The whole file content matches what was written before the runs.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), earlier);
}

json MasterNode(const std::string& name) {
  // The node carries both the legacy master role and the control-plane role as labels and taints,
  // plus an unrelated zone label.
  return {{"apiVersion", "v1"},
          {"kind", "Node"},
          {"metadata",
           {{"name", name},
            {"labels",
             {{"node-role.kubernetes.io/master", ""}, {"node-role.kubernetes.io/control-plane", ""}, {"zone", "a"}}}}},
          {"spec",
           {{"taints", json::array({{{"key", "node-role.kubernetes.io/master"}, {"effect", "NoSchedule"}},
                                    {{"key", "node-role.kubernetes.io/control-plane"}, {"effect", "NoSchedule"}}})}}},
          {"status", {{"addresses", json::array({{{"type", "InternalIP"}, {"address", "10.0.0.1"}}})}}}};
}

class AdjustTest : public BootstrapTest {
 protected:
  void SetUp() override {
    // Workers are dropped so only masters remain. The three Node objects are stored and the admin
    // client is set directly, skipping bring-up.
    BootstrapTest::SetUp();
    c.WorkerNodes.clear();
    for (const char* n : {"m1", "m2", "m3"}) ASSERT_TRUE(server->PutObject(MasterNode(n)).ok());
    clusterconfig::SetClusterClient(c, server->Admin());
    ASSERT_FALSE(server->ClearRequests());
  }
  json Get(const std::string& name) { return *server->Admin()->Nodes().Get(c.GetContext(), name); }
  static bool Freed(const json& node) {
    // A node counts as freed when the master label is gone, the zone label is kept, and only the
    // control-plane taint is left.
    auto labels = k8s::LabelsOf(node);
    auto taints = node["spec"]["taints"];
    return !labels.count("node-role.kubernetes.io/master") && labels.count("zone") && taints.size() == 1 &&
           taints[0]["key"] == "node-role.kubernetes.io/control-plane";
  }
  int Writes() {
    int n = 0;
    // Every non-GET request is counted, including updates refused with a conflict.
    for (const auto& m : Methods()) n += m != "GET";
    return n;
  }
};

TEST_F(AdjustTest, EveryMasterFreedConflictRetried) {
  // One forced conflict on m2 gives four writes: m1, m2 refused, m2 retried, then m3.
  ASSERT_FALSE(server->ForceConflicts("/api/v1/nodes/m2", 1));
  util::Error err = clusterconfig::AdjustMasterLabelsAndTaintsToClusterConfig(c);
  ASSERT_FALSE(err) << err.message();
  for (const char* n : {"m1", "m2", "m3"}) EXPECT_TRUE(Freed(Get(n))) << n << Get(n).dump();
  EXPECT_EQ(Writes(), 4);
}

TEST_F(AdjustTest, OneFailingNodeDoesNotStopTheOthers) {
  // 1000 conflicts outlast the retries, so m1 is left unchanged while m2 and m3 are still updated.
  ASSERT_FALSE(server->ForceConflicts("/api/v1/nodes/m1", 1000));
  util::Error err = clusterconfig::AdjustMasterLabelsAndTaintsToClusterConfig(c);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("ошибка обновления тейнтов и лейблов для мастер-узлов:1 error occurred:\n\t* ошибка "
                                "обновления узла: ",
                                0),
            0u)
      << err.message();
  EXPECT_FALSE(Freed(Get("m1")));
  EXPECT_TRUE(Freed(Get("m2")));
  EXPECT_TRUE(Freed(Get("m3")));
}

TEST_F(AdjustTest, NothingWithWorkersOrInDryRun) {
  auto h = std::make_shared<bringuptest::SharedHost>("10.0.0.21");
  c.WorkerNodes.push_back(bringuptest::Node(nodeconfig::NodeTypeWorker, "w1", "10.0.0.21", h));
  // With a worker present, the call returns no error and sends nothing. In a dry run it does the
  // same.
  EXPECT_FALSE(clusterconfig::AdjustMasterLabelsAndTaintsToClusterConfig(c));
  c.WorkerNodes.clear();
  c.DryRun = true;
  EXPECT_FALSE(clusterconfig::AdjustMasterLabelsAndTaintsToClusterConfig(c));
  EXPECT_TRUE(Methods().empty());
  // The extra worker host is outside the fixture's lists, so its commands are added by hand.
  EXPECT_EQ(CommandsOnAllHosts() + static_cast<int>(h->Commands().size()), 0);
  EXPECT_FALSE(Freed(Get("m1")));

  c.DryRun = false;
  // Without a client and outside a dry run, the call fails at once.
  c.remoteCtrlClient.reset();
  EXPECT_EQ(clusterconfig::AdjustMasterLabelsAndTaintsToClusterConfig(c).message(), "клиент для кластера не установлен");
}

TEST_F(AdjustTest, ListFailure) {
  // No role is bound for this user, so listing nodes fails with the prefix checked below.
  auto kc = server->UserKubeconfig("nobody");
  ASSERT_TRUE(kc.ok());
  auto cfg = k8s::RestConfigFromKubeconfig(*kc);
  ASSERT_TRUE(cfg.ok());
  auto client = k8s::Client::New(*cfg, clusterconfig::ClusterClientScheme());
  ASSERT_TRUE(client.ok());
  clusterconfig::SetClusterClient(c, *client);
  util::Error err = clusterconfig::AdjustMasterLabelsAndTaintsToClusterConfig(c);
  EXPECT_EQ(err.message().rfind("ошибка получения списка узлов в кластере: ", 0), 0u) << err.message();
}

}  // namespace
