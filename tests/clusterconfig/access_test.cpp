// Cluster access against a fake bootstrap host and the in-memory API server.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "clusterconfig/access.h"
#include "clusterconfig/access_fake_host.h"
#include "k8s/errors.h"
#include "lab/fakeapi/fake_api_server.h"
#include "util/base64.h"
#include "util/text.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Test sleeper that never waits. Each call raises the count first and then runs the optional hook,
// so a test can act between two polling attempts. It returns true on every call.
class CountingSleeper : public k8s::Sleeper {
 public:
  // Receives the count after it was raised, so the hook sees 1 on the first sleep and 4 on the
  // fourth.
  std::function<void(int)> onSleep;
  // Accumulates over the whole test, including repeated SetupClusterClient or SignCSR calls,
  // unless a test resets it.
  int sleeps = 0;
  bool Sleep(const util::Context&, std::chrono::milliseconds) override {
    ++sleeps;
    if (onSleep) onSleep(sleeps);
    return true;
  }
};

// The exact kubeadm command expected on the bootstrap node; the fake host answers it with the
// server's user kubeconfig, and tests compare recorded commands to it.
const char* kCreateUser = "sudo kubeadm kubeconfig user --client-name='ordan' --config '/root/kubeadmconfig.yaml'";
// The full binding command as recorded by the fake host; its answer is registered under the
// shorter leading part "sudo kubectl create clusterrolebinding".
const char* kBind =
    "sudo kubectl create clusterrolebinding 'rb-cluster-admin-ordan' --clusterrole='cluster-admin' --user='ordan' "
    "--kubeconfig='/etc/kubernetes/admin.conf'";

// The fixture pairs a running in-memory API server with a fake bootstrap host whose kubeadm answer
// is that server's own user kubeconfig. The cluster therefore connects to a real listener while no
// real node is involved.
class AccessTest : public ::testing::Test {
 protected:
  // The server must be started before the kubeconfig is fetched, because the kubeconfig carries
  // the server's address and CA.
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
    // Answering kubeadm with the server's kubeconfig lets GetClusterClientConfig return text that
    // actually connects.
    host->answers[kCreateUser] = {userKubeconfig, {}};
    // The reply contains no "error", so the output check on the binding command passes; the
    // failure table shows that output with "error" fails it.
    host->answers["sudo kubectl create clusterrolebinding"] = {
        "clusterrolebinding.rbac.authorization.k8s.io/rb-cluster-admin-ordan created\n", {}};
    cluster = clusterconfig::NewClusterConfig();
    // The work directory lives under the server's directory, so the conf path is workDir +
    // "/clusteradmin.conf".
    cluster.workDir = server->Dir() + "/work";
    fs::create_directories(cluster.workDir);
    // The single master is Ready and runs commands through the fake host; without BootstrapNode
    // the lookup fails with the "bootstrap" error tested below.
    nodeconfig::ClusterNode master(nodeconfig::NodeTypeMaster, nodeconfig::NodeStateReady, host);
    master.BootstrapNode = true;
    cluster.MasterNodes.push_back(master);
  }
  std::string ConfPath() const { return clusterconfig::GetClusterClientConfigFilepath(cluster); }
  // Default polling values with only the sleeper swapped, so no test waits in real time and every
  // interval shows up in sleeper.sleeps.
  clusterconfig::ClientPolling Fast() {
    clusterconfig::ClientPolling p;
    p.Sleeper = &sleeper;
    return p;
  }

  // Resetting it stops the listener, which the poll-limit test uses to make every attempt fail.
  std::unique_ptr<fakeapi::FakeApiServer> server;
  std::string userKubeconfig;
  std::shared_ptr<accesstest::FakeHost> host;
  clusterconfig::Cluster cluster;
  CountingSleeper sleeper;
};

// The first call runs kubeadm and then the binding on the node and writes the file. The second
// call finds the file and runs nothing.
TEST_F(AccessTest, KubeconfigMadeOnBootstrapNodeThenReused) {
  EXPECT_EQ(ConfPath(), cluster.workDir + "/clusteradmin.conf");
  auto first = clusterconfig::GetClusterClientConfig(cluster);
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(*first, userKubeconfig);
  EXPECT_EQ(host->commands, (std::vector<std::string>{kCreateUser, kBind}));
  // The file holds a client key, so its permission bits must be exactly 0600.
  struct stat st {};
  ASSERT_EQ(stat(ConfPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Written again over an earlier, readable file: the key is never left readable.
  ASSERT_EQ(chmod(ConfPath().c_str(), 0644), 0);
  // A falsy error means success. Calling it again on an existing 0644 file still leaves 0600.
  ASSERT_FALSE(clusterconfig::GetOrCreateAdminUserConfigFile(cluster, util::Context(), "ordan", "cluster-admin",
                                                             ConfPath()));
  ASSERT_EQ(stat(ConfPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Clearing the record lets the empty check below prove that the second result came from the
  // file.
  host->commands.clear();
  auto second = clusterconfig::GetClusterClientConfig(cluster);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, userKubeconfig);
  EXPECT_TRUE(host->commands.empty());
}

// Each case replaces one answer and checks the exact message and that no conf file was written.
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
    // A copy of the fixture host per case, so an answer changed in one case never reaches the
    // next.
    auto h = std::make_shared<accesstest::FakeHost>(*host);
    h->answers[c.prefix] = c.answer;
    cluster.MasterNodes[0].SetExecutor(h);
    auto err = clusterconfig::GetOrCreateAdminUserConfigFile(cluster, util::Context(), "ordan", "cluster-admin",
                                                             ConfPath());
    // Success is falsy, so failed() must be set for every case.
    ASSERT_TRUE(err.failed()) << c.what;
    EXPECT_EQ(err.message(), c.message) << c.what;
    // On any failure no partial file is left behind.
    EXPECT_FALSE(fs::exists(ConfPath())) << c.what;
  }
  // The executor is still the last case's host, whose binding prints "error", so the outer call
  // fails and its message starts with the wrapping prefix.
  auto wrapped = clusterconfig::GetClusterClientConfig(cluster);
  ASSERT_FALSE(wrapped.ok());
  // rfind with position 0 returning 0 means the message starts with the given prefix.
  EXPECT_EQ(wrapped.error().message().rfind("ошибка создания конфигурации для подключения к кластеру: ", 0), 0u);

  // With no node marked as bootstrap there is nowhere to run kubeadm, so no commands are tried.
  cluster.MasterNodes[0].BootstrapNode = false;
  auto none = clusterconfig::GetOrCreateAdminUserConfigFile(cluster, util::Context(), "ordan", "cluster-admin",
                                                            ConfPath());
  EXPECT_EQ(none.message(), "ошибка получения bootstrap-узла для инициализации кластера");
  // A fresh copy whose commands all succeed, so only the file write can fail.
  auto unwritable = std::make_shared<accesstest::FakeHost>(*host);
  cluster.MasterNodes[0].BootstrapNode = true;
  cluster.MasterNodes[0].SetExecutor(unwritable);
  // The directories on this path are never created, so saving fails and the error names the path.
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
  // Both names contain "error" only as a substring of the cluster name.
  for (const char* name : {"terror", "error-lab"}) {
    const std::string kubeconfig = util::ReplaceAll(userKubeconfig, "kubernetes", name);
    // Confirms the replacement reached the context line, e.g. "current-context: <user>@terror", so
    // the check covers real kubeconfig text.
    ASSERT_NE(kubeconfig.find(std::string("current-context: ordan@") + name + "\n"), std::string::npos) << kubeconfig;
    host->answers[kCreateUser] = {kubeconfig, {}};
    auto got = clusterconfig::GetClusterClientConfig(cluster);
    ASSERT_TRUE(got.ok()) << name << ": " << got.error().message();
    EXPECT_EQ(*got, kubeconfig);
    // Clearing the client makes SetupClusterClient build a new one from the new file instead of
    // keeping the previous one.
    cluster.remoteCtrlClient = nullptr;
    // Setup must also accept this kubeconfig; the node list then proves the client really reaches
    // the server.
    ASSERT_FALSE(clusterconfig::SetupClusterClient(cluster, Fast())) << name;
    auto nodes = clusterconfig::GetClusterClient(cluster).value()->Nodes().List(util::Context());
    EXPECT_TRUE(nodes.ok()) << name << ": " << nodes.error().message();
    // Removing the file makes the next name go through kubeadm again rather than reuse this
    // kubeconfig.
    fs::remove(ConfPath());
  }
}

// Setup connects once. A second call keeps the same client, runs no node commands and does not
// poll again.
TEST_F(AccessTest, SetupClusterClientConnectsOnceAndKeepsTheClient) {
  EXPECT_EQ(clusterconfig::GetClusterClient(cluster).error().message(), "клиент для кластера не установлен");
  ASSERT_FALSE(clusterconfig::SetupClusterClient(cluster, Fast()));
  auto client = clusterconfig::GetClusterClient(cluster);
  ASSERT_TRUE(client.ok());
  EXPECT_EQ(sleeper.sleeps, 1);  // the first attempt comes one interval after the start
  ASSERT_TRUE(cluster.remoteRESTConfig);
  // The REST config takes its host from the kubeconfig, which here is the fake server's URL.
  EXPECT_EQ(cluster.remoteRESTConfig->Host, server->URL());
  EXPECT_FALSE((*client)->IsDryRun());
  auto nodes = (*client)->Nodes().List(util::Context());
  EXPECT_TRUE(nodes.ok()) << nodes.error().message();

  host->commands.clear();
  ASSERT_FALSE(clusterconfig::SetupClusterClient(cluster, Fast()));
  // The same pointer, not an equal new client.
  EXPECT_EQ(clusterconfig::GetClusterClient(cluster).value(), *client);
  EXPECT_TRUE(host->commands.empty());
  EXPECT_EQ(sleeper.sleeps, 1);
}

// A present but unparsable file is an error in itself. The node is never asked to make a new one,
// and no client is set.
TEST_F(AccessTest, InvalidKubeconfigFileIsNotRegenerated) {
  // The unclosed bracket makes the text invalid YAML.
  std::ofstream(ConfPath()) << "this: [is not a kubeconfig\n";
  auto err = clusterconfig::SetupClusterClient(cluster, Fast());
  EXPECT_EQ(err.message(), "не могу создать конфигурацию для подключения к кластеру");
  EXPECT_TRUE(host->commands.empty());
  EXPECT_FALSE(cluster.remoteCtrlClient);
}

// The same directory and port let the CA and address in the saved kubeconfig stay valid for the
// late server.
TEST_F(AccessTest, PollKeepsTryingUntilTheServerAnswers) {
  // A server that comes up at the same address, with the same CA, only at the fourth attempt.
  std::string dir = cluster.workDir + "/late-server";
  // Starting in a fixed directory keeps the CA there for the restart.
  auto first = fakeapi::FakeApiServer::Start(dir);
  ASSERT_TRUE(first.ok()) << first.error().message();
  int port = (*first)->Port();
  auto kubeconfig = (*first)->UserKubeconfig("ordan");
  ASSERT_TRUE(kubeconfig.ok());
  // Stopping the first server makes the early attempts fail.
  first->reset();
  std::unique_ptr<fakeapi::FakeApiServer> late;
  // Attempts after sleeps 1 to 3 find nothing listening; the server comes up inside the fourth
  // sleep, so the attempt after it succeeds.
  sleeper.onSleep = [&](int n) {
    if (n == 4) {
      auto s = fakeapi::FakeApiServer::Start(dir, port);
      ASSERT_TRUE(s.ok()) << s.error().message();
      late = std::move(*s);
    }
  };
  auto err = clusterconfig::CreateClusterClientFromKubeconfig(cluster, *kubeconfig, Fast());
  // On failure, both the message and its cause are printed to help diagnose.
  ASSERT_FALSE(err) << err.message() << ": " << err.cause().message();
  EXPECT_EQ(sleeper.sleeps, 4);
  EXPECT_TRUE(cluster.remoteCtrlClient);
}

// With no listener every attempt fails until the polling limit is reached. No client is stored,
// and the message is fixed.
TEST_F(AccessTest, PollGivesUpAfterItsTimeLimit) {
  std::string kubeconfig = userKubeconfig;
  server.reset();  // nothing answers at the address any more
  auto err = clusterconfig::CreateClusterClientFromKubeconfig(cluster, kubeconfig, Fast());
  EXPECT_EQ(err.message(), "не могу подключиться к кластеру с заданной конфигурацией");
  EXPECT_EQ(sleeper.sleeps, 36);  // every 5 s for 180 s
  EXPECT_FALSE(cluster.remoteCtrlClient);
}

// A dry-run client reports success for writes but must not store anything on the server.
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
  // Creating the ConfigMap through the dry-run client succeeds.
  auto created = (*client)->CreateObject(util::Context(), cm);
  ASSERT_TRUE(created.ok()) << created.error().message();
  // Read back through the server's admin client: the ConfigMap is not there.
  EXPECT_TRUE(k8s::IsNotFound(server->Admin()->ConfigMaps("kube-system").Get(util::Context(), "kubevip").error()));
}

TEST_F(AccessTest, ListsClusterNodesIntoTheInventory) {
  // Builds a Node object with the given labels and addresses and a Ready condition set to "True".
  auto node = [](const std::string& name, json labels, json addresses) {
    return json{{"apiVersion", "v1"},
                {"kind", "Node"},
                {"metadata", {{"name", name}, {"labels", labels}}},
                {"status", {{"addresses", addresses}, {"conditions", json::array({{{"type", "Ready"}, {"status", "True"}}})}}}};
  };
  // m1 is labelled as control plane and lists its InternalIP first.
  ASSERT_TRUE(server->PutObject(node("m1", {{"node-role.kubernetes.io/control-plane", ""}},
                                     json::array({{{"type", "InternalIP"}, {"address", "10.0.0.1"}},
                                                  {{"type", "Hostname"}, {"address", "m1"}}})))
                  .ok());
  // w1 lists Hostname first; the check on Addresses[1] shows that the listed order is kept.
  ASSERT_TRUE(server->PutObject(node("w1", json::object(),
                                     json::array({{{"type", "Hostname"}, {"address", "w1"}},
                                                  {{"type", "InternalIP"}, {"address", "10.0.0.7"}}})))
                  .ok());
  // w2 has no InternalIP, and the factory is never called for it.
  ASSERT_TRUE(server->PutObject(node("w2", json::object(), json::array({{{"type", "Hostname"}, {"address", "w2"}}}))).ok());
  cluster.MasterNodes[0].Hostname = "m1";
  // The inventory says m1 is not in the cluster; updating must set it back to Ready from the
  // server's view.
  cluster.MasterNodes[0].State = nodeconfig::NodeStateNotInCluster;
  std::vector<std::string> made;
  // Records each address a host executor is made for and returns a fresh fake host.
  auto factory = [&](const std::string& addr, const std::string&, const std::string&) {
    made.push_back(addr);
    return hostinterface::HostExecPtr(std::make_shared<accesstest::FakeHost>());
  };
  sleeper.sleeps = 0;
  ASSERT_FALSE(clusterconfig::SetupClusterClient(cluster, Fast()));
  auto listed = clusterconfig::ListClusterNodes(cluster);
  ASSERT_TRUE(listed.ok()) << listed.error().message();
  // All three nodes are listed; index 1 is w1 here.
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].Name, "m1");
  EXPECT_TRUE((*listed)[0].Ready);
  EXPECT_EQ((*listed)[1].Addresses[1].Address, "10.0.0.7");

  // Only w1's InternalIP gets an executor. m1 matches the existing master by hostname and is not
  // added again, and w2 is not made at all.
  ASSERT_FALSE(clusterconfig::UpdateNodesState(cluster, factory));
  ASSERT_EQ(cluster.MasterNodes.size(), 1u);
  EXPECT_EQ(cluster.MasterNodes[0].State, nodeconfig::NodeStateReady);
  EXPECT_EQ(made, (std::vector<std::string>{"10.0.0.7"}));
  ASSERT_EQ(cluster.WorkerNodes.size(), 1u);
  EXPECT_EQ(cluster.WorkerNodes[0].State, nodeconfig::NodeStateReady);
}

// Each kind, including a List kind, maps to its plural resource. A kind is found only within its
// own group, and a cluster-scoped path has no namespace part.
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
  // Job exists only in batch/v1, not in this group.
  EXPECT_FALSE(s.ForKind("ops.ordan.example/v1beta1", "Job").ok());
  // An empty namespace gives a cluster-scoped path ending in the resource and the name.
  EXPECT_EQ(s.ForKind("node.ordan.example/v1beta2", "NodeConfig")->Path("", "n1"),
            "/apis/node.ordan.example/v1beta2/nodeconfigs/n1");
}

// A PEM certificate request of a fresh P-256 key with the subject entries (openssl's
// short names, in order) and, unless empty, the subject alternative names in openssl's
// form ("DNS:n1,IP:10.0.0.1").
std::string MakeRequest(const std::vector<std::pair<std::string, std::string>>& subject, const std::string& sans) {
  // A new P-256 key per call, so every request differs from the others.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> req(X509_REQ_new(), &X509_REQ_free);
  // Returns an empty string when OpenSSL cannot allocate; callers then encode an empty request.
  if (!key || !req) return "";
  X509_NAME* name = X509_REQ_get_subject_name(req.get());
  // Location -1 appends, so entries keep the order given, e.g. O then CN.
  for (const auto& [k, v] : subject)
    X509_NAME_add_entry_by_txt(name, k.c_str(), MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(v.c_str()),
                               -1, -1, 0);
  // An empty sans string gives a request with no extensions, as in the "no-names" case.
  if (!sans.empty()) {
    STACK_OF(X509_EXTENSION)* exts = sk_X509_EXTENSION_new_null();
    sk_X509_EXTENSION_push(exts, X509V3_EXT_nconf_nid(nullptr, nullptr, NID_subject_alt_name, sans.c_str()));
    X509_REQ_add_extensions(req.get(), exts);
    // The extensions are encoded into the request when added, so the stack and its entries are
    // freed here.
    sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free);
  }
  // The public key must be set before signing, because the signature covers it.
  X509_REQ_set_pubkey(req.get(), key.get());
  if (X509_REQ_sign(req.get(), key.get(), EVP_sha256()) <= 0) return "";
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  PEM_write_bio_X509_REQ(bio.get(), req.get());
  char* data = nullptr;
  // The pointer refers to the BIO's own buffer, so it is copied into the string before the BIO is
  // freed.
  long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(len));
}

// The request of node `node`'s kubelet for `sans`, as the API server stores it.
json KubeletSpec(const std::string& node, const std::string& sans) {
  // The kubelet's user name, e.g. "system:node:n1"; it is also the CN in the embedded request.
  const std::string user = "system:node:" + node;
  return {{"signerName", "kubernetes.io/kubelet-serving"},
          {"username", user},
          {"groups", {"system:nodes", "system:authenticated"}},
          {"usages", {"digital signature", "server auth"}},
          {"request", util::Base64Encode(MakeRequest({{"O", "system:nodes"}, {"CN", user}}, sans))}};
}

// SignCSR reads the saved kubeconfig, so SetUp writes it directly and no node command is needed.
class SignCSRTest : public AccessTest {
 protected:
  void SetUp() override {
    AccessTest::SetUp();
    std::ofstream(ConfPath()) << userKubeconfig;
    // Waits between passes are counted, never slept.
    signing.Sleeper = &sleeper;
  }
  void PutRequest(const std::string& name, const json& spec) {
    ASSERT_TRUE(server->PutObject({{"apiVersion", "certificates.k8s.io/v1"},
                                   {"kind", "CertificateSigningRequest"},
                                   {"metadata", {{"name", name}}},
                                   {"spec", spec}})
                    .ok());
  }
  // Node `node`'s own request for its name and its address.
  void PutCSR(const std::string& name, const std::string& signer, const std::string& node) {
    json spec = KubeletSpec(node, "DNS:" + node + ",IP:" + Address(node));
    spec["signerName"] = signer;
    PutRequest(name, spec);
  }
  // n1 is 10.0.0.1, n2 10.0.0.2, ...
  static std::string Address(const std::string& node) { return "10.0.0." + node.substr(1); }
  void PutNode(const std::string& name) { ASSERT_FALSE(server->AddNode(name, Address(name), false)); }
  // A missing CSR gives null json, whose size is 0; a CSR with no conditions gives an empty array.
  json Conditions(const std::string& name) {
    auto csr = server->Admin()->CertificateSigningRequests().Get(util::Context(), name);
    if (!csr.ok()) return json();
    const json& st = (*csr)["status"];
    return st.is_object() && st.contains("conditions") ? st["conditions"] : json::array();
  }
  clusterconfig::CSRSigning signing;
};

// Only a Node's kubelet asking for its own names and addresses is approved; every other
// kubelet-serving request stays pending, is logged once at debug level without its body,
// and leaves its node unserved.
TEST_F(SignCSRTest, OnlyANodesOwnServingRequestIsApproved) {
  PutNode("n1");
  PutNode("n2");
  auto with = [](json spec, const std::string& key, json value) {
    spec[key] = std::move(value);
    return spec;
  };
  // The baseline that every rejected case alters in one respect.
  const json own = KubeletSpec("n1", "DNS:n1,IP:10.0.0.1");
  auto request = [](const std::vector<std::pair<std::string, std::string>>& subject, const std::string& sans) {
    return util::Base64Encode(MakeRequest(subject, sans));
  };
  const std::vector<std::pair<std::string, std::string>> n1Subject = {{"O", "system:nodes"}, {"CN", "system:node:n1"}};
  struct Case {
    std::string name;
    json spec;
    bool approved;
  } cases[] = {
      {"own", own, true},
      {"own-rsa-usages", with(own, "usages", {"digital signature", "key encipherment", "server auth"}), true},
      {"own-host-name-upper-case", KubeletSpec("n1", "DNS:N1"), true},
      {"bootstrap-user", with(with(own, "username", "system:bootstrap:abcdef"), "groups",
                              {"system:bootstrappers", "system:bootstrappers:kubeadm:default-node-token",
                               "system:authenticated"}),
       false},
      {"api-service-name", KubeletSpec("n1", "DNS:n1,DNS:kubernetes.default.svc,IP:10.0.0.1"), false},
      {"other-node-name", KubeletSpec("n1", "DNS:n2"), false},
      {"other-node-ip", KubeletSpec("n1", "DNS:n1,IP:10.0.0.2"), false},
      {"ipv6-not-of-node", KubeletSpec("n1", "IP:fd00::1"), false},
      {"email-name", KubeletSpec("n1", "DNS:n1,email:a@n1"), false},
      {"no-names", KubeletSpec("n1", ""), false},
      {"no-nodes-group", with(own, "groups", {"system:authenticated"}), false},
      {"client-usages", with(own, "usages", {"digital signature", "client auth"}), false},
      {"extra-usage", with(own, "usages", {"digital signature", "server auth", "client auth"}), false},
      {"no-usages", with(own, "usages", json::array()), false},
      {"unknown-node", KubeletSpec("n9", "DNS:n9"), false},
      {"subject-of-other-node", with(own, "request", request({{"O", "system:nodes"}, {"CN", "system:node:n2"}}, "DNS:n1")),
       false},
      {"subject-without-group", with(own, "request", request({{"CN", "system:node:n1"}}, "DNS:n1")), false},
      {"subject-extra-entry", with(own, "request", request({{"C", "RU"}, n1Subject[0], n1Subject[1]}, "DNS:n1")),
       false},
      {"not-a-request", with(own, "request", util::Base64Encode("-----BEGIN CERTIFICATE REQUEST-----\nAAAA\n")), false},
  };
  // Every case is stored under "csr-" plus its name before signing starts.
  for (const auto& c : cases) PutRequest("csr-" + c.name, c.spec);
  // n2's own request: n2 served, n1 only when one of its requests is approved.
  PutCSR("csr-n2", "kubernetes.io/kubelet-serving", "n2");

  char* buf = nullptr;
  size_t len = 0;
  // The log goes to a memory buffer so its lines can be searched afterwards.
  std::FILE* log = open_memstream(&buf, &len);
  cluster.InitLogger(true, false, log);
  // n1 and n2 are both served after the first pass, so the limit of two is never reached and no
  // sleep happens.
  signing.MaxPasses = 2;
  auto err = clusterconfig::SignCSR(cluster, signing);
  // The buffer and its length are final only after the stream is closed.
  std::fclose(log);
  const std::string out(buf, len);
  std::free(buf);

  EXPECT_FALSE(err) << err.message();  // n1 and n2 served after the first pass
  EXPECT_EQ(sleeper.sleeps, 0);
  EXPECT_EQ(Conditions("csr-n2").size(), 1u);
  for (const auto& c : cases) {
    const json conds = Conditions("csr-" + c.name);
    // An approved request gets exactly one condition; a rejected one gets none.
    EXPECT_EQ(conds.size(), c.approved ? 1u : 0u) << c.name << ": " << conds;
    int logged = 0;
    for (const auto& line : util::Split(out, "\n"))
      logged += line.find("Запрос на подпись сертификата оставлен без подписи") != std::string::npos &&
                line.find("\"csr-" + c.name + "\"") != std::string::npos;
    // Each rejected request is logged exactly once across both passes, not once per pass.
    EXPECT_EQ(logged, c.approved ? 0 : 1) << c.name << "\n" << out;
    // The first 40 characters of the encoded request must not appear in the log.
    EXPECT_EQ(out.find(c.spec["request"].get<std::string>().substr(0, 40)), std::string::npos) << c.name;
  }
  EXPECT_EQ(out.find("BEGIN CERTIFICATE REQUEST"), std::string::npos) << out;
}

// A foreign request never makes its node served: the passes go on to their limit.
TEST_F(SignCSRTest, ForeignRequestLeavesItsNodeUnserved) {
  PutNode("n1");
  PutRequest("csr-api", KubeletSpec("n1", "DNS:kubernetes.default.svc"));
  // Three passes mean two waits between them before the failure.
  signing.MaxPasses = 3;
  auto err = clusterconfig::SignCSR(cluster, signing);
  EXPECT_TRUE(err.failed());
  EXPECT_EQ(sleeper.sleeps, 2);
  EXPECT_TRUE(Conditions("csr-api").empty());
  // The node's own request, once it comes, ends it.
  sleeper.sleeps = 0;
  // The same signing settings are reused; now the first pass serves n1, so there is no wait.
  PutCSR("csr-n1", "kubernetes.io/kubelet-serving", "n1");
  EXPECT_FALSE(clusterconfig::SignCSR(cluster, signing));
  EXPECT_EQ(sleeper.sleeps, 0);
  EXPECT_EQ(Conditions("csr-n1").size(), 1u);
  // The rejected request stays without conditions even after n1 is served.
  EXPECT_TRUE(Conditions("csr-api").empty());
}

TEST_F(SignCSRTest, TwoPendingRequestsApprovedInOnePass) {
  // n3 never asks: the two approvals end it.
  for (auto n : {"n1", "n2", "n3"}) PutNode(n);
  PutCSR("csr-a", "kubernetes.io/kubelet-serving", "n1");
  // A client-certificate request for the kubelet is not a serving request and is left alone.
  PutCSR("csr-client", "kubernetes.io/kube-apiserver-client-kubelet", "n1");
  PutCSR("csr-b", "kubernetes.io/kubelet-serving", "n2");
  ASSERT_FALSE(clusterconfig::SignCSR(cluster, signing));
  EXPECT_EQ(sleeper.sleeps, 0);
  for (auto name : {"csr-a", "csr-b"}) {
    json c = Conditions(name);
    ASSERT_EQ(c.size(), 1u) << name;
    EXPECT_EQ(c[0]["type"], "Approved");
    EXPECT_EQ(c[0]["status"], "True");
    // The approval condition carries a fixed reason and message and a non-empty update time.
    EXPECT_EQ(c[0]["reason"], "Activated by Ordan");
    EXPECT_EQ(c[0]["message"], "Certificate for CA Authority Security Check");
    EXPECT_FALSE(c[0]["lastUpdateTime"].get<std::string>().empty());
  }
  EXPECT_TRUE(Conditions("csr-client").empty());
}

// csr-a is approved in the first pass. csr-b appears during the only wait and is approved in the
// second pass. csr-a still has one condition, so it was not approved twice.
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

// A node whose request was already approved counts as served at the start. The old request gets no
// second condition even though it has no request body.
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

// One request per node, all approved in the first pass.
TEST_F(SignCSRTest, ThreeNodesServedEndInOnePass) {
  for (auto n : {"n1", "n2", "n3"}) {
    PutNode(n);
    PutCSR(std::string("csr-") + n, "kubernetes.io/kubelet-serving", n);
  }
  ASSERT_FALSE(clusterconfig::SignCSR(cluster, signing));
  EXPECT_EQ(sleeper.sleeps, 0);
}

// With no requests at all the node is never served. Four passes make three waits before the error.
TEST_F(SignCSRTest, NoRequestsEndsAtThePassLimit) {
  PutNode("n1");
  signing.MaxPasses = 4;
  auto err = clusterconfig::SignCSR(cluster, signing);
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(sleeper.sleeps, 3);
}

// Without the saved kubeconfig SignCSR fails before any pass, with the connection-data prefix.
TEST_F(SignCSRTest, MissingKubeconfigFails) {
  fs::remove(ConfPath());
  auto err = clusterconfig::SignCSR(cluster, signing);
  EXPECT_EQ(err.message().rfind("не могу получить данные для подключения к кластеру: ", 0), 0u) << err.message();
}

}  // namespace
