// Node operations against lab nodes: real SSH, stand-ins for the node programs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "clusterconfig/inventory.h"
#include "hostremote/remote_linux_host.h"
#include "lab/https_fixture.h"
#include "lab/lab.h"
#include "nodeconfig/cluster_node.h"
#include "nodeconfig/ordd_package.h"
#include "util/format.h"
#include "util/text.h"

namespace nodeconfig {
namespace {

constexpr int kNodes = 3;

// A known-hosts file of this test process, removed at exit.
std::string KnownHostsFile() {
  struct File {
    std::string path;
    File() {
      char tmpl[] = "/tmp/nodes-lab-known-hosts-XXXXXX";
      int fd = mkstemp(tmpl);
      if (fd >= 0) close(fd);
      path = tmpl;
    }
    ~File() { unlink(path.c_str()); }
  };
  static const File file;
  return file.path;
}

hostinterface::HostExecPtr Remote(const testlab::Lab& lab, const testlab::Node& n,
                                  const std::string& user = testlab::Lab::kSudoUser) {
  return std::make_shared<hostremote::RemoteLinuxHost>(n.addr, user, lab.Ed25519Key(), "", KnownHostsFile());
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::trunc);
  out << content;
}

void Ctl(const testlab::Node& n, const std::string& name, const std::string& content) {
  WriteFile(n.HostPath("/var/lib/ordlab/standin") + "/" + name, content);
}

// Forgets what earlier tests left on the node: agent, answers, downloads, calls.
void Fresh(const testlab::Node& n, const std::string& osID = "ubuntu") {
  const std::string ctl = n.HostPath("/var/lib/ordlab/standin");
  ASSERT_FALSE(ctl.empty());
  ASSERT_EQ(testlab::RunLocal("rm -rf " + util::ShellQuote(ctl) + " " +
                              util::ShellQuote(n.HostPath("/var/lib/ordlab/ordd.installed")) + " " +
                              util::ShellQuote(n.HostPath("/var/lib/ordlab/ordd.status.pos")) + " && mkdir -p " +
                              util::ShellQuote(ctl) + " && find " + util::ShellQuote(n.HostPath("/opt")) +
                              " " + util::ShellQuote(n.HostPath("/etc/ordd")) + " -mindepth 1 -delete"),
            0);
  WriteFile(n.HostPath("/etc/os-release"), "PRETTY_NAME=\"Lab\"\nID=" + osID + "\nVERSION_ID=\"1\"\n");
  n.ClearCalls();
  ResetOrddRunState();
}

// "program arg arg" of every recorded call, with the user and the sudo user.
std::vector<std::string> CallLines(const testlab::Node& n) {
  std::vector<std::string> out;
  for (const auto& c : n.Calls())
    out.push_back(c.user + "/" + (c.sudoUser.empty() ? "-" : c.sudoUser) + " " + c.program +
                  (c.args.empty() ? "" : " " + util::Join(c.args, " ")));
  return out;
}

std::string Facts(const testlab::Node& n, int memory, const std::string& kernel, const std::string& ports = "[]",
                  const std::string& hostname = "") {
  return util::Sprintf(
      R"({"arch":"x86_64","hostname":"%s","memory":%d,"cpucores":8,"ipv4":"%s","netmask":"255.255.255.0",)"
      R"("operatingsystem":"ubuntu","osrelease":"22.04 jammy","kernelversion":"%s","machineid":"0123456789abcdef0123456789abcdef",)"
      R"("disks":[{"mountpoint":"/","device":"/dev/vda1","filesystem":"ext4","total":214748364800,"free":107374182400}],)"
      R"("ports":%s,"kubernetes_status":{"service_running":false,"config_present":false}})",
      hostname.empty() ? n.hostname : hostname, memory, n.addr, kernel, ports);
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(NodesLab, AgentThroughEachDownloadFallback) {
  TESTLAB_REQUIRE(lab, kNodes);
  std::string err;
  auto srv = testlab::HttpsFixture::ServeScript(
      R"({"routes": {"/repository/ordan_deb_universal/pool/s/ordand/ordand_2.5.2_amd64.deb": {"body": "OWN-DOWNLOAD"}}})",
      &err);
  ASSERT_TRUE(srv) << err;
  const auto& n0 = lab->node(0);
  const auto& n1 = lab->node(1);
  const auto& n2 = lab->node(2);
  for (const auto* n : {&n0, &n1, &n2}) Fresh(*n);
  Ctl(n1, "curl.rc", "7");
  Ctl(n2, "curl.rc", "7");
  Ctl(n2, "wget.rc", "4");
  const std::string reg = srv->HostPort();
  const std::string file = "/opt/ordand_2.5.2_amd64.deb";
  const std::string url = "https://" + reg + "/repository/ordan_deb_universal/pool/s/ordand/ordand_2.5.2_amd64.deb";
  const std::string sudoer = std::string("root/") + testlab::Lab::kSudoUser;

  for (const auto* n : {&n0, &n1, &n2}) {
    ClusterNode node(NodeTypeWorker, NodeStateNotInCluster, Remote(*lab, *n));
    ASSERT_FALSE(node.DeployOrddPackage({}, "2.5.2", reg)) << n->name;
    EXPECT_TRUE(node.IsOrddDeployed());
  }
  EXPECT_EQ(RecordedOrddVersion(), "2.5.2");
  EXPECT_EQ(testlab::ReadLocalFile(n0.HostPath(file)), "curl " + url + "\n");
  EXPECT_EQ(testlab::ReadLocalFile(n1.HostPath(file)), "wget " + url + "\n");
  EXPECT_EQ(testlab::ReadLocalFile(n2.HostPath(file)), "OWN-DOWNLOAD");
  EXPECT_EQ(ModeOf(n2.HostPath(file)), 0644u);

  const std::string user = std::string(testlab::Lab::kSudoUser) + "/-";
  std::vector<std::string> first = {user + " ordd version", sudoer + " systemctl stop ordand",
                                    sudoer + " curl --insecure -o " + file + " " + url,
                                    sudoer + " apt-get -y update", sudoer + " apt-get -y install -f " + file,
                                    user + " ordd version"};
  EXPECT_EQ(CallLines(n0), first);
  // the version is recorded by the first installation only
  std::vector<std::string> third = {user + " ordd version", sudoer + " systemctl stop ordand",
                                    sudoer + " curl --insecure -o " + file + " " + url,
                                    sudoer + " wget --no-check-certificate " + url + " -O " + file,
                                    sudoer + " apt-get -y update", sudoer + " apt-get -y install -f " + file};
  EXPECT_EQ(CallLines(n2), third);
  EXPECT_EQ(srv->Requests().size(), 1u);

  // Three nodes that all need the installer's own download: one request in all.
  ResetOrddRunState();
  for (const auto* n : {&n0, &n1, &n2}) {
    Fresh(*n);
    Ctl(*n, "curl.rc", "7");
    Ctl(*n, "wget.rc", "4");
  }
  for (const auto* n : {&n0, &n1, &n2}) {
    ClusterNode node(NodeTypeMaster, NodeStateNotInCluster, Remote(*lab, *n));
    ASSERT_FALSE(node.DeployOrddPackage({}, "2.5.2", reg)) << n->name;
    EXPECT_EQ(testlab::ReadLocalFile(n->HostPath(file)), "OWN-DOWNLOAD") << n->name;
  }
  EXPECT_EQ(srv->Requests().size(), 2u);  // one for the first round, one for the second
}

TEST(NodesLab, AgentAtWantedVersionIsLeftAlone) {
  TESTLAB_REQUIRE(lab, kNodes);
  const auto& n = lab->node(0);
  Fresh(n, "\"rocky\"");
  WriteFile(n.HostPath("/var/lib/ordlab/ordd.installed"), "2.5.2\n");
  ClusterNode node(NodeTypeWorker, NodeStateNotInCluster, Remote(*lab, n));
  ASSERT_FALSE(node.DeployOrddPackage({}, "2.5.2", "registry.invalid"));
  EXPECT_EQ(CallLines(n), std::vector<std::string>{std::string(testlab::Lab::kSudoUser) + "/- ordd version"});
  EXPECT_FALSE(node.IsOrddDeployed());

  // "latest" on the same node installs 2.1.4 as an rpm (the ID is quoted)
  n.ClearCalls();
  ASSERT_FALSE(node.DeployOrddPackage({}, "latest", "registry.invalid"));
  auto calls = CallLines(n);
  ASSERT_FALSE(calls.empty());
  EXPECT_NE(std::find(calls.begin(), calls.end(),
                      std::string("root/") + testlab::Lab::kSudoUser + " yum install -y /opt/ordand-2.1.4-1.el7.x86_64.rpm"),
            calls.end())
      << util::Join(calls, "\n");
  EXPECT_EQ(util::TrimSpace(testlab::ReadLocalFile(n.HostPath("/var/lib/ordlab/ordd.installed"))), "2.1.4");
}

TEST(NodesLab, CheckNodesReportsEveryProblem) {
  TESTLAB_REQUIRE(lab, kNodes);
  const auto& n0 = lab->node(0);
  const auto& n1 = lab->node(1);
  const auto& n2 = lab->node(2);
  for (const auto* n : {&n0, &n1, &n2}) Fresh(*n);
  Ctl(n0, "ordd.facts", Facts(n0, 4096, "6.8.0-31-generic"));                // unsupported kernel
  Ctl(n1, "ordd.facts", Facts(n1, 16384, "5.15.0-91-generic", R"([{"number":443,"protocol":"tcp"}])"));
  Ctl(n2, "ordd.facts", Facts(n2, 2048, "5.15.0-91-generic"));               // small worker

  clusterconfig::Cluster c = clusterconfig::NewClusterConfig();
  c.SSHUser = testlab::Lab::kSudoUser;
  c.SSHPrivateKeyData = lab->Ed25519Key();
  auto factory = [](const std::string& a, const std::string& u, const std::string& k) -> hostinterface::HostExecPtr {
    return std::make_shared<hostremote::RemoteLinuxHost>(a, u, k, "", KnownHostsFile());
  };
  clusterconfig::AddNodes(c, {n0.addr}, NodeTypeMaster, NodeStateNotInCluster, factory);
  clusterconfig::AddNodes(c, {n1.addr, n1.addr, n2.addr}, NodeTypeWorker, NodeStateNotInCluster, factory);
  // the agent package comes from the node's curl
  util::Error err = clusterconfig::CheckNodes(c);
  ASSERT_TRUE(err);
  const std::string& m = err.message();
  EXPECT_NE(m.find("узел " + n0.addr + " - ошибка проверки операционной системы ubuntu, неподдерживаемое ядро 6.8.0-31-generic"),
            std::string::npos) << m;
  EXPECT_NE(m.find("узел " + n1.addr + " - ошибка проверки свободных портов"), std::string::npos) << m;
  EXPECT_NE(m.find("порт 443 уже используется"), std::string::npos) << m;
  EXPECT_NE(m.find("узел " + n2.addr + " - недостаточно оперативной памяти 2048"), std::string::npos) << m;
  // Only the failures of the fact gathering: both entries of the repeated address, and
  // no uniqueness judged on facts that could not all be read.
  EXPECT_EQ(m.rfind("ошибка получения информации об узлах: 4 errors occurred:", 0), 0u) << m;
  EXPECT_FALSE(util::Is(err, clusterconfig::ErrNonUniqNode)) << m;
  // the agent was installed on each node once (the duplicate found it in place)
  EXPECT_EQ(util::TrimSpace(testlab::ReadLocalFile(n1.HostPath("/var/lib/ordlab/ordd.installed"))), "2.5.2");
  int installs = 0;
  for (const auto& line : CallLines(n1))
    if (line.find("apt-get -y install") != std::string::npos) ++installs;
  EXPECT_EQ(installs, 1);
}

TEST(NodesLab, CheckSudoWithPasswordUser) {
  TESTLAB_REQUIRE(lab, kNodes);
  const auto& n = lab->node(0);
  ClusterNode asking(NodeTypeMaster, NodeStateNotInCluster, Remote(*lab, n, testlab::Lab::kPasswordSudoUser));
  util::Error err = asking.CheckSudo({});
  ASSERT_TRUE(err);
  const auto& members = err.cause().members();
  ASSERT_GE(members.size(), 2u) << err.message();
  EXPECT_TRUE(members.back() == ErrSudoRights) << err.message();
  EXPECT_TRUE(util::Is(err, ErrSudoRequirePass)) << err.message();
  EXPECT_FALSE(asking.HasSudo());

  ClusterNode allowed(NodeTypeMaster, NodeStateNotInCluster, Remote(*lab, n));
  EXPECT_FALSE(allowed.CheckSudo({}));
  EXPECT_TRUE(allowed.HasSudo());
}

StatusPolling Fast() {
  StatusPolling p;
  p.Sleep = [](const util::Context&, std::chrono::milliseconds) { return util::Error(); };
  return p;
}

TEST(NodesLab, PrepareNodeWithOrdd) {
  TESTLAB_REQUIRE(lab, kNodes);
  const auto& n = lab->node(1);
  Fresh(n);
  WriteFile(n.HostPath("/var/lib/ordlab/ordd.installed"), "2.5.2\n");
  Ctl(n, "ordd.status", "applying\napplying\nsynched\n");
  ClusterNode node(NodeTypeWorker, NodeStateNotInCluster, Remote(*lab, n));
  const std::string doc = R"({"kind":"NodeConfigItem","spec":{"secret":"s3cr3t"}})";
  ASSERT_FALSE(node.PrepareNodeWithORDD({}, doc, Fast()));
  EXPECT_EQ(testlab::ReadLocalFile(n.HostPath("/etc/ordd/nci.json")), doc);
  EXPECT_EQ(ModeOf(n.HostPath("/etc/ordd/nci.json")), 0600u);
  const std::string sudoer = std::string("root/") + testlab::Lab::kSudoUser;
  EXPECT_EQ(CallLines(n), (std::vector<std::string>{sudoer + " ordd setup", sudoer + " ordd node status",
                                                    sudoer + " ordd node status", sudoer + " ordd node status"}));

  Fresh(n);
  WriteFile(n.HostPath("/var/lib/ordlab/ordd.installed"), "2.5.2\n");
  Ctl(n, "ordd.status", "applying\nsyncFailed\n");
  EXPECT_EQ(node.PrepareNodeWithORDD({}, doc, Fast()).message(), "ошибка подготовки узла. Детали в логах ordand на узле");
}

TEST(NodesLab, BootstrapWithKubeadm) {
  TESTLAB_REQUIRE(lab, kNodes);
  const auto& b = lab->node(0);
  const auto& w = lab->node(1);
  const auto& m = lab->node(2);
  for (const auto* n : {&b, &w, &m}) Fresh(*n);
  const std::string sudoer = std::string("root/") + testlab::Lab::kSudoUser;
  const std::vector<std::string> units = {sudoer + " systemctl daemon-reload", sudoer + " systemctl enable kubelet",
                                          sudoer + " systemctl restart kubelet",
                                          sudoer + " kubeadm config images pull --config /root/kubeadmconfig.yaml"};

  ClusterNode boot(NodeTypeMaster, NodeStateNotInCluster, Remote(*lab, b));
  boot.BootstrapNode = true;
  Ctl(b, "kubeadm.init.out", "Your Kubernetes control-plane has initialized successfully!\n");
  ASSERT_FALSE(boot.BootstrapWithKubeadm({}, nullptr, "kind: InitConfiguration\n---\nkind: ClusterConfiguration\n"));
  auto want = units;
  want.push_back(sudoer + " kubeadm init --config /root/kubeadmconfig.yaml");
  EXPECT_EQ(CallLines(b), want);
  EXPECT_EQ(ModeOf(b.HostPath("/root/kubeadmconfig.yaml")), 0600u);

  ClusterNode worker(NodeTypeWorker, NodeStateNotInCluster, Remote(*lab, w));
  const std::map<std::string, std::string> none;
  // These files hold no real discovery: kubeadm answers as scripted, not as a cluster would.
  Ctl(w, "kubeadm.join.out", "This node has joined the cluster\n");
  Ctl(m, "kubeadm.join.out", "This node has joined the cluster\n");
  ASSERT_FALSE(worker.BootstrapWithKubeadm({}, &none, "kind: JoinConfiguration\n"));
  want = units;
  want.push_back(sudoer + " kubeadm join --config /root/kubeadmconfig.yaml");
  EXPECT_EQ(CallLines(w), want);
  EXPECT_EQ(testlab::ReadLocalFile(w.HostPath("/root/kubeadmconfig.yaml")), "kind: JoinConfiguration\n");

  ClusterNode master(NodeTypeMaster, NodeStateNotInCluster, Remote(*lab, m));
  const std::map<std::string, std::string> certs = {{"/etc/kubernetes/pki/ca.crt", "CA-CERT"},
                                                    {"/etc/kubernetes/pki/ca.key", "CA-KEY"},
                                                    {"/etc/kubernetes/pki/sa.pub", "SA-PUB"},
                                                    {"/etc/kubernetes/pki/etcd/ca.key", "ETCD-KEY"}};
  ASSERT_FALSE(master.BootstrapWithKubeadm({}, &certs, "kind: JoinConfiguration\n"));
  for (const auto& [path, content] : certs) {
    EXPECT_EQ(testlab::ReadLocalFile(m.HostPath(path)), content) << path;
    EXPECT_EQ(ModeOf(m.HostPath(path)), util::HasSuffix(path, ".key") ? 0600u : 0644u) << path;
  }
  EXPECT_EQ(CallLines(m).back(), sudoer + " kubeadm join --config /root/kubeadmconfig.yaml");

  // kubeadm output that mentions "error" fails the join
  Fresh(w);
  Ctl(w, "kubeadm.join.out", "[preflight] error execution phase\n");
  util::Error err = worker.BootstrapWithKubeadm({}, &none, "kind: JoinConfiguration\n");
  EXPECT_EQ(err.message(), "ошибка добавления узла в кластер: [preflight] error execution phase\n");
  // a failing image pull stops before join
  Fresh(w);
  Ctl(w, "kubeadm.pull.rc", "1");
  err = worker.BootstrapWithKubeadm({}, &none, "kind: JoinConfiguration\n");
  EXPECT_EQ(err.message().rfind("ошибка подключения к registry: ", 0), 0u) << err.message();
  EXPECT_EQ(CallLines(w).back(), sudoer + " kubeadm config images pull --config /root/kubeadmconfig.yaml");
}

TEST(NodesLab, ResetStopsAfterFailedKubeadmReset) {
  TESTLAB_REQUIRE(lab, kNodes);
  const auto& n = lab->node(2);
  Fresh(n);
  Sleeper none = [](const util::Context&, std::chrono::milliseconds) { return util::Error(); };
  ClusterNode node(NodeTypeMaster, NodeStateReady, Remote(*lab, n));
  Ctl(n, "kubeadm.reset.rc", "1");
  util::Error err = node.Reset({}, none);
  EXPECT_EQ(err.message().rfind("ошибка выполнения комманды sudo kubeadm reset -f: ", 0), 0u) << err.message();
  const std::string sudoer = std::string("root/") + testlab::Lab::kSudoUser;
  EXPECT_EQ(CallLines(n), std::vector<std::string>{sudoer + " kubeadm reset -f"});

  Fresh(n);
  Ctl(n, "crictl.rm.rc", "1");
  EXPECT_FALSE(node.Reset({}, none));
  EXPECT_EQ(CallLines(n), (std::vector<std::string>{sudoer + " kubeadm reset -f", sudoer + " crictl rm -a",
                                                    sudoer + " crictl rmi -a", sudoer + " reboot"}));
}

}  // namespace
}  // namespace nodeconfig
