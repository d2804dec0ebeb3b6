// Cluster access against a fake bootstrap host and the in-memory API server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "clusterconfig/access.h"
#include "clusterconfig/access_fake_host.h"
#include "k8s/errors.h"
#include "lab/fakeapi/fake_api_server.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class CountingSleeper : public k8s::Sleeper {
 public:
  std::function<void(int)> onSleep;
  int sleeps = 0;
  bool Sleep(const util::Context&, std::chrono::milliseconds) override {
    ++sleeps;
    if (onSleep) onSleep(sleeps);
    return true;
  }
};

const char* kCreateUser = "sudo kubeadm kubeconfig user --client-name='ordan' --config '/root/kubeadmconfig.yaml'";
const char* kBind =
    "sudo kubectl create clusterrolebinding 'rb-cluster-admin-ordan' --clusterrole='cluster-admin' --user='ordan' "
    "--kubeconfig='/etc/kubernetes/admin.conf'";

class AccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = fakeapi::FakeApiServer::Start();
    ASSERT_TRUE(s.ok()) << s.error().message();
    server = std::move(*s);
    auto kc = server->UserKubeconfig("ordan");
    ASSERT_TRUE(kc.ok()) << kc.error().message();
    userKubeconfig = *kc;
    // The fake host's kubectl binds nothing: the binding its command makes is made here.
    ASSERT_FALSE(server->BindClusterRole("ordan"));
    host = std::make_shared<accesstest::FakeHost>();
    host->answers[kCreateUser] = {userKubeconfig, {}};
    host->answers["sudo kubectl create clusterrolebinding"] = {
        "clusterrolebinding.rbac.authorization.k8s.io/rb-cluster-admin-ordan created\n", {}};
    cluster = clusterconfig::NewClusterConfig();
    cluster.workDir = server->Dir() + "/work";
    fs::create_directories(cluster.workDir);
    nodeconfig::ClusterNode master(nodeconfig::NodeTypeMaster, nodeconfig::NodeStateReady, host);
    master.BootstrapNode = true;
    cluster.MasterNodes.push_back(master);
  }
  std::string ConfPath() const { return clusterconfig::GetClusterClientConfigFilepath(cluster); }
  clusterconfig::ClientPolling Fast() {
    clusterconfig::ClientPolling p;
    p.Sleeper = &sleeper;
    return p;
  }

  std::unique_ptr<fakeapi::FakeApiServer> server;
  std::string userKubeconfig;
  std::shared_ptr<accesstest::FakeHost> host;
  clusterconfig::Cluster cluster;
  CountingSleeper sleeper;
};

TEST_F(AccessTest, KubeconfigMadeOnBootstrapNodeThenReused) {
  EXPECT_EQ(ConfPath(), cluster.workDir + "/clusteradmin.conf");
  auto first = clusterconfig::GetClusterClientConfig(cluster);
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(*first, userKubeconfig);
  EXPECT_EQ(host->commands, (std::vector<std::string>{kCreateUser, kBind}));
  struct stat st {};
  ASSERT_EQ(stat(ConfPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Written again over an earlier, readable file: the key is never left readable.
  ASSERT_EQ(chmod(ConfPath().c_str(), 0644), 0);
  ASSERT_FALSE(clusterconfig::GetOrCreateAdminUserConfigFile(cluster, util::Context(), "ordan", "cluster-admin",
                                                             ConfPath()));
  ASSERT_EQ(stat(ConfPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  host->commands.clear();
  auto second = clusterconfig::GetClusterClientConfig(cluster);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, userKubeconfig);
  EXPECT_TRUE(host->commands.empty());
}

TEST_F(AccessTest, NodeCommandFailuresAndErrorOutput) {
  struct Case {
    const char* what;
    std::string prefix;
    accesstest::FakeHost::Answer answer;
    std::string message;
  } cases[] = {
      {"kubeadm fails", kCreateUser, {"", util::Error::New("exit 1")}, "ошибка создания пользователя ordan: exit 1"},
      // What a failed command printed may be a part of the key: it is in no message.
      {"kubeadm fails after printing", kCreateUser, {"client-key-data: c2VjcmV0\n", util::Error::New("exit 1")},
       "ошибка создания пользователя ordan: exit 1"},
      {"kubeadm prints nothing", kCreateUser, {" \n", {}},
       "ошибка создания пользователя ordan: команда не вывела kubeconfig"},
      {"binding exists", "sudo kubectl create clusterrolebinding",
       {"", util::Error::New("already exists")},
       "ошибка создания Cluster role binding на роль cluster-admin для пользователя ordan: already exists, "},
      {"binding prints error", "sudo kubectl create clusterrolebinding", {"error: x", {}},
       "ошибка создания Cluster role binding на роль cluster-admin для пользователя ordan: вывод команды содержит "
       "\"error\", error: x"},
  };
  for (const auto& c : cases) {
    auto h = std::make_shared<accesstest::FakeHost>(*host);
    h->answers[c.prefix] = c.answer;
    cluster.MasterNodes[0].SetExecutor(h);
    auto err = clusterconfig::GetOrCreateAdminUserConfigFile(cluster, util::Context(), "ordan", "cluster-admin",
                                                             ConfPath());
    ASSERT_TRUE(err.failed()) << c.what;
    EXPECT_EQ(err.message(), c.message) << c.what;
    EXPECT_FALSE(fs::exists(ConfPath())) << c.what;
  }
  auto wrapped = clusterconfig::GetClusterClientConfig(cluster);
  ASSERT_FALSE(wrapped.ok());
  EXPECT_EQ(wrapped.error().message().rfind("ошибка создания конфигурации для подключения к кластеру: ", 0), 0u);

  cluster.MasterNodes[0].BootstrapNode = false;
  auto none = clusterconfig::GetOrCreateAdminUserConfigFile(cluster, util::Context(), "ordan", "cluster-admin",
                                                            ConfPath());
  EXPECT_EQ(none.message(), "ошибка получения bootstrap-узла для инициализации кластера");
  auto unwritable = std::make_shared<accesstest::FakeHost>(*host);
  cluster.MasterNodes[0].BootstrapNode = true;
  cluster.MasterNodes[0].SetExecutor(unwritable);
  auto write = clusterconfig::GetOrCreateAdminUserConfigFile(cluster, util::Context(), "ordan", "cluster-admin",
                                                             cluster.workDir + "/missing/dir/admin.conf");
  EXPECT_EQ(write.message().rfind("ошибка сохранения конфигурации пользователя по пути " + cluster.workDir +
                                      "/missing/dir/admin.conf: ",
                                  0),
            0u)
      << write.message();
}

// The kubeconfig is the user's text: "error" in the cluster's name is what kubeadm
// printed on success, not a failure; the file is written and the client connects.
TEST_F(AccessTest, KubeconfigNamingErrorIsNoFailure) {
  for (const char* name : {"terror", "error-lab"}) {
    const std::string kubeconfig = util::ReplaceAll(userKubeconfig, "kubernetes", name);
    ASSERT_NE(kubeconfig.find(std::string("current-context: ordan@") + name + "\n"), std::string::npos) << kubeconfig;
    host->answers[kCreateUser] = {kubeconfig, {}};
    auto got = clusterconfig::GetClusterClientConfig(cluster);
    ASSERT_TRUE(got.ok()) << name << ": " << got.error().message();
    EXPECT_EQ(*got, kubeconfig);
    cluster.remoteCtrlClient = nullptr;
    ASSERT_FALSE(clusterconfig::SetupClusterClient(cluster, Fast())) << name;
    auto nodes = clusterconfig::GetClusterClient(cluster).value()->Nodes().List(util::Context());
    EXPECT_TRUE(nodes.ok()) << name << ": " << nodes.error().message();
    fs::remove(ConfPath());
  }
}

TEST_F(AccessTest, SetupClusterClientConnectsOnceAndKeepsTheClient) {
  EXPECT_EQ(clusterconfig::GetClusterClient(cluster).error().message(), "клиент для кластера не установлен");
  ASSERT_FALSE(clusterconfig::SetupClusterClient(cluster, Fast()));
  auto client = clusterconfig::GetClusterClient(cluster);
  ASSERT_TRUE(client.ok());
  EXPECT_EQ(sleeper.sleeps, 1);  // the first attempt comes one interval after the start
  ASSERT_TRUE(cluster.remoteRESTConfig);
  EXPECT_EQ(cluster.remoteRESTConfig->Host, server->URL());
  EXPECT_FALSE((*client)->IsDryRun());
  auto nodes = (*client)->Nodes().List(util::Context());
  EXPECT_TRUE(nodes.ok()) << nodes.error().message();

  host->commands.clear();
  ASSERT_FALSE(clusterconfig::SetupClusterClient(cluster, Fast()));
  EXPECT_EQ(clusterconfig::GetClusterClient(cluster).value(), *client);
  EXPECT_TRUE(host->commands.empty());
  EXPECT_EQ(sleeper.sleeps, 1);
}

TEST_F(AccessTest, InvalidKubeconfigFileIsNotRegenerated) {
  std::ofstream(ConfPath()) << "this: [is not a kubeconfig\n";
  auto err = clusterconfig::SetupClusterClient(cluster, Fast());
  EXPECT_EQ(err.message(), "не могу создать конфигурацию для подключения к кластеру");
  EXPECT_TRUE(host->commands.empty());
  EXPECT_FALSE(cluster.remoteCtrlClient);
}

TEST_F(AccessTest, PollKeepsTryingUntilTheServerAnswers) {
  // A server that comes up at the same address, with the same CA, only at the fourth attempt.
  std::string dir = cluster.workDir + "/late-server";
  auto first = fakeapi::FakeApiServer::Start(dir);
  ASSERT_TRUE(first.ok()) << first.error().message();
  int port = (*first)->Port();
  auto kubeconfig = (*first)->UserKubeconfig("ordan");
  ASSERT_TRUE(kubeconfig.ok());
  first->reset();
  std::unique_ptr<fakeapi::FakeApiServer> late;
  sleeper.onSleep = [&](int n) {
    if (n == 4) {
      auto s = fakeapi::FakeApiServer::Start(dir, port);
      ASSERT_TRUE(s.ok()) << s.error().message();
      late = std::move(*s);
    }
  };
  auto err = clusterconfig::CreateClusterClientFromKubeconfig(cluster, *kubeconfig, Fast());
  ASSERT_FALSE(err) << err.message() << ": " << err.cause().message();
  EXPECT_EQ(sleeper.sleeps, 4);
  EXPECT_TRUE(cluster.remoteCtrlClient);
}

TEST_F(AccessTest, PollGivesUpAfterItsTimeLimit) {
  std::string kubeconfig = userKubeconfig;
  server.reset();  // nothing answers at the address any more
  auto err = clusterconfig::CreateClusterClientFromKubeconfig(cluster, kubeconfig, Fast());
  EXPECT_EQ(err.message(), "не могу подключиться к кластеру с заданной конфигурацией");
  EXPECT_EQ(sleeper.sleeps, 36);  // every 5 s for 180 s
  EXPECT_FALSE(cluster.remoteCtrlClient);
}

TEST_F(AccessTest, DryRunClientAcceptsWritesWithoutChangingTheCluster) {
  cluster.DryRun = true;
  ASSERT_FALSE(clusterconfig::CreateClusterClientFromKubeconfig(cluster, userKubeconfig, Fast()));
  auto client = clusterconfig::GetClusterClient(cluster);
  ASSERT_TRUE(client.ok());
  EXPECT_TRUE((*client)->IsDryRun());
  json cm = {{"apiVersion", "v1"},
             {"kind", "ConfigMap"},
             {"metadata", {{"name", "kubevip"}, {"namespace", "kube-system"}}},
             {"data", {{"cidr-ingress", "10.0.0.5/32"}}}};
  auto created = (*client)->CreateObject(util::Context(), cm);
  ASSERT_TRUE(created.ok()) << created.error().message();
  EXPECT_TRUE(k8s::IsNotFound(server->Admin()->ConfigMaps("kube-system").Get(util::Context(), "kubevip").error()));
}

TEST_F(AccessTest, ListsClusterNodesIntoTheInventory) {
  auto node = [](const std::string& name, json labels, json addresses) {
    return json{{"apiVersion", "v1"},
                {"kind", "Node"},
                {"metadata", {{"name", name}, {"labels", labels}}},
                {"status", {{"addresses", addresses}, {"conditions", json::array({{{"type", "Ready"}, {"status", "True"}}})}}}};
  };
  ASSERT_TRUE(server->PutObject(node("m1", {{"node-role.kubernetes.io/control-plane", ""}},
                                     json::array({{{"type", "InternalIP"}, {"address", "10.0.0.1"}},
                                                  {{"type", "Hostname"}, {"address", "m1"}}})))
                  .ok());
  ASSERT_TRUE(server->PutObject(node("w1", json::object(),
                                     json::array({{{"type", "Hostname"}, {"address", "w1"}},
                                                  {{"type", "InternalIP"}, {"address", "10.0.0.7"}}})))
                  .ok());
  ASSERT_TRUE(server->PutObject(node("w2", json::object(), json::array({{{"type", "Hostname"}, {"address", "w2"}}}))).ok());
  cluster.MasterNodes[0].Hostname = "m1";
  cluster.MasterNodes[0].State = nodeconfig::NodeStateNotInCluster;
  std::vector<std::string> made;
  auto factory = [&](const std::string& addr, const std::string&, const std::string&) {
    made.push_back(addr);
    return hostinterface::HostExecPtr(std::make_shared<accesstest::FakeHost>());
  };
  sleeper.sleeps = 0;
  ASSERT_FALSE(clusterconfig::SetupClusterClient(cluster, Fast()));
  auto listed = clusterconfig::ListClusterNodes(cluster);
  ASSERT_TRUE(listed.ok()) << listed.error().message();
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].Name, "m1");
  EXPECT_TRUE((*listed)[0].Ready);
  EXPECT_EQ((*listed)[1].Addresses[1].Address, "10.0.0.7");

  ASSERT_FALSE(clusterconfig::UpdateNodesState(cluster, factory));
  ASSERT_EQ(cluster.MasterNodes.size(), 1u);
  EXPECT_EQ(cluster.MasterNodes[0].State, nodeconfig::NodeStateReady);
  EXPECT_EQ(made, (std::vector<std::string>{"10.0.0.7"}));
  ASSERT_EQ(cluster.WorkerNodes.size(), 1u);
  EXPECT_EQ(cluster.WorkerNodes[0].State, nodeconfig::NodeStateReady);
}

TEST(AccessScheme, ClusterClientKnowsThePlatformKinds) {
  k8s::Scheme s = clusterconfig::ClusterClientScheme();
  struct Case {
    const char* apiVersion;
    const char* kind;
    const char* resource;
  } cases[] = {
      {"v1", "Node", "nodes"},
      {"v1", "ConfigMapList", "configmaps"},
      {"apps/v1", "DaemonSet", "daemonsets"},
      {"batch/v1", "Job", "jobs"},
      {"ops.ordan.example/v1beta1", "OrdanServiceConfig", "ordanserviceconfigs"},
      {"ops.ordan.example/v1beta1", "OrdanRepoConfigList", "ordanrepoconfigs"},
      {"node.ordan.example/v1beta2", "NodeConfig", "nodeconfigs"},
      {"node.ordan.example/v1beta2", "NodeConfigItem", "nodeconfigitems"},
  };
  for (const auto& c : cases) {
    auto r = s.ForKind(c.apiVersion, c.kind);
    ASSERT_TRUE(r.ok()) << c.kind;
    EXPECT_EQ(r->Resource, c.resource);
  }
  EXPECT_FALSE(s.ForKind("ops.ordan.example/v1beta1", "Job").ok());
  EXPECT_EQ(s.ForKind("node.ordan.example/v1beta2", "NodeConfig")->Path("", "n1"),
            "/apis/node.ordan.example/v1beta2/nodeconfigs/n1");
}

class SignCSRTest : public AccessTest {
 protected:
  void SetUp() override {
    AccessTest::SetUp();
    std::ofstream(ConfPath()) << userKubeconfig;
    signing.Sleeper = &sleeper;
  }
  void PutCSR(const std::string& name, const std::string& signer, const std::string& node) {
    ASSERT_TRUE(server->PutObject({{"apiVersion", "certificates.k8s.io/v1"},
                                   {"kind", "CertificateSigningRequest"},
                                   {"metadata", {{"name", name}}},
                                   {"spec", {{"signerName", signer}, {"username", "system:node:" + node}}}})
                    .ok());
  }
  void PutNode(const std::string& name) {
    ASSERT_TRUE(server->PutObject({{"apiVersion", "v1"}, {"kind", "Node"}, {"metadata", {{"name", name}}}}).ok());
  }
  json Conditions(const std::string& name) {
    auto csr = server->Admin()->CertificateSigningRequests().Get(util::Context(), name);
    if (!csr.ok()) return json();
    const json& st = (*csr)["status"];
    return st.is_object() && st.contains("conditions") ? st["conditions"] : json::array();
  }
  clusterconfig::CSRSigning signing;
};

TEST_F(SignCSRTest, TwoPendingRequestsApprovedInOnePass) {
  PutCSR("csr-a", "kubernetes.io/kubelet-serving", "n1");
  PutCSR("csr-client", "kubernetes.io/kube-apiserver-client-kubelet", "n1");
  PutCSR("csr-b", "kubernetes.io/kubelet-serving", "n2");
  ASSERT_FALSE(clusterconfig::SignCSR(cluster, signing));
  EXPECT_EQ(sleeper.sleeps, 0);
  for (auto name : {"csr-a", "csr-b"}) {
    json c = Conditions(name);
    ASSERT_EQ(c.size(), 1u) << name;
    EXPECT_EQ(c[0]["type"], "Approved");
    EXPECT_EQ(c[0]["status"], "True");
    EXPECT_EQ(c[0]["reason"], "Activated by Ordan");
    EXPECT_EQ(c[0]["message"], "Certificate for CA Authority Security Check");
    EXPECT_FALSE(c[0]["lastUpdateTime"].get<std::string>().empty());
  }
  EXPECT_TRUE(Conditions("csr-client").empty());
}

TEST_F(SignCSRTest, ApprovedRequestsAreNotSentAgain) {
  PutCSR("csr-a", "kubernetes.io/kubelet-serving", "n1");
  PutNode("n1");
  PutNode("n2");
  // n2's kubelet asks only after the first pass.
  sleeper.onSleep = [&](int) { PutCSR("csr-b", "kubernetes.io/kubelet-serving", "n2"); };
  ASSERT_FALSE(clusterconfig::SignCSR(cluster, signing));
  EXPECT_EQ(sleeper.sleeps, 1);
  EXPECT_EQ(Conditions("csr-a").size(), 1u);
  EXPECT_EQ(Conditions("csr-b").size(), 1u);
}

TEST_F(SignCSRTest, NodeWithApprovedRequestCountsAsServed) {
  ASSERT_TRUE(server->PutObject({{"apiVersion", "certificates.k8s.io/v1"},
                                 {"kind", "CertificateSigningRequest"},
                                 {"metadata", {{"name", "csr-old"}}},
                                 {"spec", {{"signerName", "kubernetes.io/kubelet-serving"}, {"username", "system:node:n1"}}},
                                 {"status", {{"conditions", json::array({{{"type", "Approved"}, {"status", "True"}}})}}}})
                  .ok());
  PutNode("n1");
  ASSERT_FALSE(clusterconfig::SignCSR(cluster, signing));
  EXPECT_EQ(sleeper.sleeps, 0);
  EXPECT_EQ(Conditions("csr-old").size(), 1u);
}

TEST_F(SignCSRTest, ThreeNodesServedEndInOnePass) {
  for (auto n : {"n1", "n2", "n3"}) {
    PutNode(n);
    PutCSR(std::string("csr-") + n, "kubernetes.io/kubelet-serving", n);
  }
  ASSERT_FALSE(clusterconfig::SignCSR(cluster, signing));
  EXPECT_EQ(sleeper.sleeps, 0);
}

TEST_F(SignCSRTest, NoRequestsEndsAtThePassLimit) {
  PutNode("n1");
  signing.MaxPasses = 4;
  auto err = clusterconfig::SignCSR(cluster, signing);
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(sleeper.sleeps, 3);
}

TEST_F(SignCSRTest, MissingKubeconfigFails) {
  fs::remove(ConfPath());
  auto err = clusterconfig::SignCSR(cluster, signing);
  EXPECT_EQ(err.message().rfind("не могу получить данные для подключения к кластеру: ", 0), 0u) << err.message();
}

}  // namespace
