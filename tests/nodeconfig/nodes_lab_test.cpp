// Node operations against lab nodes: real SSH, stand-ins for the node programs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "clusterconfig/inventory.h"
#include "hostremote/remote_linux_host.h"
#include "lab/e2e.h"
#include "lab/https_fixture.h"
#include "lab/lab.h"
#include "nodeconfig/cluster_node.h"
#include "nodeconfig/ordd_package.h"
#include "util/format.h"
#include "util/text.h"

namespace nodeconfig {
namespace {

// Each lab test asks TESTLAB_REQUIRE for this many nodes and then uses node(0) to node(2).
constexpr int kNodes = 3;

// A known-hosts file of this test process, removed at exit.
std::string KnownHostsFile() {
  // Holds one temporary path for the whole process. Because it is a function-local static, it is
  // created on the first call and unlinked when the process exits.
  struct File {
    std::string path;
    File() {
      char tmpl[] = "/tmp/nodes-lab-known-hosts-XXXXXX";
      // mkstemp replaces the XXXXXX suffix and creates the file. The descriptor is closed at once
      // because only the path is handed on.
      int fd = mkstemp(tmpl);
      if (fd >= 0) close(fd);
      path = tmpl;
    }
    ~File() { unlink(path.c_str()); }
  };
  static const File file;
  return file.path;
}

// Opens an SSH connection to a lab node, as the lab's passwordless sudo user unless another user
// is given, using the lab's ed25519 key and the shared known-hosts file.
hostinterface::HostExecPtr Remote(const testlab::Lab& lab, const testlab::Node& n,
                                  const std::string& user = testlab::Lab::kSudoUser) {
  return std::make_shared<hostremote::RemoteLinuxHost>(n.addr, user, lab.Ed25519Key(), "", KnownHostsFile());
}

void WriteFile(const std::string& path, const std::string& content) {
  // Truncates and replaces the local file that backs a node path. A failed open is not reported.
  std::ofstream out(path, std::ios::trunc);
  out << content;
}

void Ctl(const testlab::Node& n, const std::string& name, const std::string& content) {
  WriteFile(n.HostPath("/var/lib/ordlab/standin") + "/" + name, content);
}

// Forgets what earlier tests left on the node: agent, answers, downloads, calls.
void Fresh(const testlab::Node& n, const std::string& osID = "ubuntu") {
  const std::string ctl = n.HostPath("/var/lib/ordlab/standin");
  // Stops before the rm -rf below unless the node maps the control directory to a real local path.
  ASSERT_FALSE(ctl.empty());
  ASSERT_EQ(testlab::RunLocal("rm -rf " + util::ShellQuote(ctl) + " " +
                              util::ShellQuote(n.HostPath("/var/lib/ordlab/ordd.installed")) + " " +
                              util::ShellQuote(n.HostPath("/var/lib/ordlab/ordd.status.pos")) + " && mkdir -p " +
                              util::ShellQuote(ctl) + " && find " + util::ShellQuote(n.HostPath("/opt")) +
                              " " + util::ShellQuote(n.HostPath("/etc/ordd")) + " -mindepth 1 -delete"),
            0);
  // The node's OS detection reads this ID. A quoted value such as "\"rocky\"" is written exactly
  // as given.
  WriteFile(n.HostPath("/etc/os-release"), "PRETTY_NAME=\"Lab\"\nID=" + osID + "\nVERSION_ID=\"1\"\n");
  n.ClearCalls();
  // Clears what the installer keeps across nodes within the process: the recorded version and the
  // fetched package. The first test relies on this, since a fresh request follows a reset.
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

// Builds the JSON report a node's ordd.facts control returns. Memory, kernel version, open ports
// and hostname are the fields tests vary; an empty hostname takes the node's own.
std::string Facts(const testlab::Node& n, int memory, const std::string& kernel, const std::string& ports = "[]",
                  const std::string& hostname = "") {
  return util::Sprintf(
      R"({"arch":"x86_64","hostname":"%s","memory":%d,"cpucores":8,"ipv4":"%s","netmask":"255.255.255.0",)"
      R"("operatingsystem":"ubuntu","osrelease":"22.04 jammy","kernelversion":"%s","machineid":"0123456789abcdef0123456789abcdef",)"
      R"("disks":[{"mountpoint":"/","device":"/dev/vda1","filesystem":"ext4","total":214748364800,"free":107374182400}],)"
      R"("ports":%s,"kubernetes_status":{"service_running":false,"config_present":false}})",
      hostname.empty() ? n.hostname : hostname, memory, n.addr, kernel, ports);
}

// The lab's registry of agent packages (2.5.2 and 2.1.4) on this machine's lab
// address, where the nodes' own curl and wget fetch; its packages are the only ones
// the nodes' apt-get and yum install. Removed with the object.
struct LabRegistry {
  std::string dir;
  std::unique_ptr<testlab::HttpsFixture> srv;
  // Stops the server before deleting the files it serves. The prefix check means only a directory
  // made by mkdtemp is removed; an empty dir, left when mkdtemp failed, removes nothing.
  ~LabRegistry() {
    srv.reset();
    if (dir.rfind("/tmp/nodes-lab-registry-", 0) == 0) testlab::RunLocal("rm -rf " + util::ShellQuote(dir));
  }
  std::string Registry() const { return srv->HostPort(); }
  // The bytes the registry serves at `path` below repository/.
  std::string Served(const std::string& path) const { return testlab::ReadLocalFile(dir + "/repository/" + path); }
};

// On any failure, returns nullptr with *err set. The partly built registry is then destroyed,
// which also deletes its directory.
std::unique_ptr<LabRegistry> ServeLabRegistry(const testlab::Lab& lab, std::string* err) {
  auto reg = std::make_unique<LabRegistry>();
  char tmpl[] = "/tmp/nodes-lab-registry-XXXXXX";
  if (!mkdtemp(tmpl)) {
    *err = "mkdtemp failed";
    return nullptr;
  }
  reg->dir = tmpl;
  // Serves the registry on the machine's lab address, which the nodes can reach. A null server
  // leaves err as set by ServeRegistry.
  reg->srv = teste2e::ServeRegistry(reg->dir, {"2.5.2"}, err, testlab::Lab::kMachineAddr);
  if (!reg->srv) return nullptr;
  // A non-empty result is the failure reason and is passed back through err.
  if (std::string why = teste2e::RecordServedPackages(lab, reg->dir); !why.empty()) {
    *err = why;
    return nullptr;
  }
  return reg;
}

// A deb package path below repository/, used both to build URLs and to read the served bytes.
const std::string kDeb252 = "ordan_deb_universal/pool/s/ordand/ordand_2.5.2_amd64.deb";

// Returns only the permission bits, including setuid, setgid and sticky, and 0 when stat fails, so
// a missing file never matches an expected mode.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(NodesLab, AgentThroughEachDownloadFallback) {
  TESTLAB_REQUIRE(lab, kNodes);
  std::string err;
  auto reg = ServeLabRegistry(*lab, &err);
  ASSERT_TRUE(reg) << err;
  const auto& n0 = lab->node(0);
  const auto& n1 = lab->node(1);
  const auto& n2 = lab->node(2);
  for (const auto* n : {&n0, &n1, &n2}) Fresh(*n);
  // Node 0 downloads with its own curl. On node 1, curl exits 7, so wget is used. On node 2, wget
  // also exits 4, so the installer fetches the package itself and writes it.
  Ctl(n1, "curl.rc", "7");
  Ctl(n2, "curl.rc", "7");
  Ctl(n2, "wget.rc", "4");
  const std::string file = "/opt/ordand_2.5.2_amd64.deb";
  const std::string url = "https://" + reg->Registry() + "/repository/" + kDeb252;
  const std::string served = reg->Served(kDeb252);
  ASSERT_FALSE(served.empty());
  const std::string sudoer = std::string("root/") + testlab::Lab::kSudoUser;

  for (const auto* n : {&n0, &n1, &n2}) {
    ClusterNode node(NodeTypeWorker, NodeStateNotInCluster, Remote(*lab, *n));
    // Each node starts without an agent, so each one installs the package.
    ASSERT_FALSE(node.DeployOrddPackage({}, "2.5.2", reg->Registry())) << n->name;
    EXPECT_TRUE(node.IsOrddDeployed());
    // node1 by its curl, node2 by its wget, node3 by the installer: the served bytes each time
    EXPECT_EQ(testlab::ReadLocalFile(n->HostPath(file)), served) << n->name;
    EXPECT_EQ(util::TrimSpace(testlab::ReadLocalFile(n->HostPath("/var/lib/ordlab/ordd.installed"))), "2.5.2");
  }
  EXPECT_EQ(RecordedOrddVersion(), "2.5.2");
  // The file the installer writes itself on the third node has mode 0644.
  EXPECT_EQ(ModeOf(n2.HostPath(file)), 0644u);

  // The version query runs as the login user with no sudo.
  const std::string user = std::string(testlab::Lab::kSudoUser) + "/-";
  const std::string curl = sudoer + " curl --insecure --fail --silent --show-error --connect-timeout 30 "
                                    "--speed-limit 1024 --speed-time 30 -o " + file + " " + url;
  const std::string wget = sudoer + " wget --no-check-certificate --no-verbose --timeout=30 --tries=1 " + url +
                           " -O " + file;
  // A full install on a node: query the version, stop the service, curl, apt-get update, install,
  // then query the version again.
  std::vector<std::string> first = {user + " ordd version", sudoer + " systemctl stop ordand", curl,
                                    sudoer + " apt-get -y update", sudoer + " apt-get -y install -f " + file,
                                    user + " ordd version"};
  EXPECT_EQ(CallLines(n0), first);
  // the version is recorded by the first installation only
  std::vector<std::string> third = {user + " ordd version", sudoer + " systemctl stop ordand", curl, wget,
                                    sudoer + " apt-get -y update", sudoer + " apt-get -y install -f " + file};
  EXPECT_EQ(CallLines(n2), third);
  const std::string get = "GET /repository/" + kDeb252;
  // Three GETs: node 0's curl, node 1's wget and the installer's own fetch for node 2.
  EXPECT_EQ(reg->srv->Requests(), (std::vector<std::string>{get, get, get}));  // curl, wget, the installer

  // Three nodes that all need the installer's own download: one request in all.
  ResetOrddRunState();
  for (const auto* n : {&n0, &n1, &n2}) {
    Fresh(*n);
    Ctl(*n, "curl.rc", "7");
    Ctl(*n, "wget.rc", "4");
  }
  for (const auto* n : {&n0, &n1, &n2}) {
    ClusterNode node(NodeTypeMaster, NodeStateNotInCluster, Remote(*lab, *n));
    ASSERT_FALSE(node.DeployOrddPackage({}, "2.5.2", reg->Registry())) << n->name;
    EXPECT_EQ(testlab::ReadLocalFile(n->HostPath(file)), served) << n->name;
  }
  // One new GET serves all three nodes: the installer's fetched package is shared.
  EXPECT_EQ(reg->srv->Requests(), (std::vector<std::string>{get, get, get, get}));
}

// The nodes' package programs install only what the lab's registry served, and the
// version that package is; their curl and wget fetch only from the lab.
TEST(NodesLab, PackageProgramsInstallOnlyServedPackages) {
  TESTLAB_REQUIRE(lab, kNodes);
  std::string err;
  auto reg = ServeLabRegistry(*lab, &err);
  ASSERT_TRUE(reg) << err;
  const auto& n = lab->node(0);
  Fresh(n);
  const std::string deb = "/opt/ordand_2.5.2_amd64.deb";
  const std::string rpm = "/opt/ordand-2.5.2-1.el7.x86_64.rpm";
  struct Case {
    const char* name;
    std::string file, content, command;
    int status;
    std::string installed;  // ordd.installed afterwards, "" for none
  } cases[] = {
      {"an error page", deb, "<html>404 Not Found</html>\n", "apt-get -y install -f " + deb, 100, ""},
      {"a cut package", deb, reg->Served(kDeb252).substr(0, 5), "apt-get -y install -f " + deb, 100, ""},
      {"the rpm under the deb's name", deb, reg->Served("ordan_rpm_universal/ordand-2.5.2-1.el7.x86_64.rpm"),
       "apt-get -y install -f " + deb, 100, ""},
      {"the deb to yum", rpm, reg->Served(kDeb252), "yum install -y " + rpm, 1, ""},
      {"2.1.4 under the name of 2.5.2", deb,
       reg->Served("ordan_deb_universal/pool/s/ordand/ordand_2.1.4_amd64.deb"), "apt-get -y install -f " + deb, 0,
       "2.1.4"},
      {"the rpm to yum", rpm, reg->Served("ordan_rpm_universal/ordand-2.5.2-1.el7.x86_64.rpm"),
       "yum install -y " + rpm, 0, "2.5.2"},
  };
  // Removing the marker first means each case's result reflects only that case's install.
  for (const auto& c : cases) {
    ASSERT_EQ(testlab::RunLocal("rm -f " + util::ShellQuote(n.HostPath("/var/lib/ordlab/ordd.installed"))), 0);
    WriteFile(n.HostPath(c.file), c.content);
    std::string out;
    // 2>&1 folds stderr into out, so a wrong status prints the program's complaint. apt-get exits
    // 100 and yum exits 1 on refused input.
    EXPECT_EQ(n.Exec(c.command + " 2>&1", &out), c.status) << c.name << "\n" << out;
    std::string installed;
    if (access(n.HostPath("/var/lib/ordlab/ordd.installed").c_str(), F_OK) == 0)
      installed = util::TrimSpace(testlab::ReadLocalFile(n.HostPath("/var/lib/ordlab/ordd.installed")));
    // The marker records the version of the package actually installed: 2.1.4 under a 2.5.2 file
    // name records 2.1.4.
    EXPECT_EQ(installed, c.installed) << c.name << "\n" << out;
  }

  // curl and wget: a name outside the lab resolves nowhere; options and targets the
  // installer never gives are refused; a lab address is fetched for real.
  const std::string url = "https://" + reg->Registry() + "/repository/" + kDeb252;
  struct Fetch {
    std::string command;
    int status;
  } fetches[] = {
      {"curl --insecure -o /opt/x https://registry.ordan.example/x.deb", 6},
      {"wget --no-check-certificate https://registry.ordan.example/x.deb -O /opt/x", 4},
      {"curl --insecure -o /etc/x " + url, 2},
      {"curl --insecure -o /opt/../etc/x " + url, 2},
      {"curl --insecure -K /root/rc -o /opt/x " + url, 2},
      {"wget --no-check-certificate --output-document=/etc/x " + url + " -O /opt/x", 2},
      {"curl --insecure --fail --silent --show-error -o /opt/fetched " + url, 0},
  };
  // Exit 6 from curl and 4 from wget for a name outside the lab. Exit 2 for output outside /opt, a
  // path containing .., a -K config file, or an extra output option. 0 for a plain fetch into
  // /opt.
  for (const auto& f : fetches) {
    std::string out;
    EXPECT_EQ(n.Exec(f.command + " 2>&1", &out), f.status) << f.command << "\n" << out;
  }
  EXPECT_EQ(testlab::ReadLocalFile(n.HostPath("/opt/fetched")), reg->Served(kDeb252));
  // Only the last fetch reached the server; every refused call stopped before connecting.
  EXPECT_EQ(reg->srv->Requests(), std::vector<std::string>{"GET /repository/" + kDeb252});
}

TEST(NodesLab, AgentAtWantedVersionIsLeftAlone) {
  TESTLAB_REQUIRE(lab, kNodes);
  std::string err;
  auto reg = ServeLabRegistry(*lab, &err);
  ASSERT_TRUE(reg) << err;
  const auto& n = lab->node(0);
  // The quoted ID must still be recognised as an rpm system, as the "latest" run below shows.
  Fresh(n, "\"rocky\"");
  // With the marker at the wanted version, the node reports 2.5.2 and the installer only asks.
  WriteFile(n.HostPath("/var/lib/ordlab/ordd.installed"), "2.5.2\n");
  ClusterNode node(NodeTypeWorker, NodeStateNotInCluster, Remote(*lab, n));
  ASSERT_FALSE(node.DeployOrddPackage({}, "2.5.2", reg->Registry()));
  EXPECT_EQ(CallLines(n), std::vector<std::string>{std::string(testlab::Lab::kSudoUser) + "/- ordd version"});
  // A node left alone is not flagged as deployed.
  EXPECT_FALSE(node.IsOrddDeployed());

  // "latest" on the same node installs 2.1.4 as an rpm (the ID is quoted)
  n.ClearCalls();
  ASSERT_FALSE(node.DeployOrddPackage({}, "latest", reg->Registry()));
  auto calls = CallLines(n);
  ASSERT_FALSE(calls.empty());
  EXPECT_NE(std::find(calls.begin(), calls.end(),
                      std::string("root/") + testlab::Lab::kSudoUser + " yum install -y /opt/ordand-2.1.4-1.el7.x86_64.rpm"),
            calls.end())
      << util::Join(calls, "\n");
  EXPECT_EQ(util::TrimSpace(testlab::ReadLocalFile(n.HostPath("/var/lib/ordlab/ordd.installed"))), "2.1.4");
  EXPECT_EQ(testlab::ReadLocalFile(n.HostPath("/opt/ordand-2.1.4-1.el7.x86_64.rpm")),
            reg->Served("ordan_rpm_universal/ordand-2.1.4-1.el7.x86_64.rpm"));
}

TEST(NodesLab, CheckNodesReportsEveryProblem) {
  TESTLAB_REQUIRE(lab, kNodes);
  const auto& n0 = lab->node(0);
  const auto& n1 = lab->node(1);
  const auto& n2 = lab->node(2);
  for (const auto* n : {&n0, &n1, &n2}) Fresh(*n);
  // Node 0 has a kernel the check rejects. Node 1 reports port 443 in use. Node 2 has too little
  // memory for a worker.
  Ctl(n0, "ordd.facts", Facts(n0, 4096, "6.8.0-31-generic"));                // unsupported kernel
  Ctl(n1, "ordd.facts", Facts(n1, 16384, "5.15.0-91-generic", R"([{"number":443,"protocol":"tcp"}])"));
  Ctl(n2, "ordd.facts", Facts(n2, 2048, "5.15.0-91-generic"));               // small worker

  std::string regErr;
  auto reg = ServeLabRegistry(*lab, &regErr);
  ASSERT_TRUE(reg) << regErr;
  clusterconfig::Cluster c = clusterconfig::NewClusterConfig();
  c.SSHUser = testlab::Lab::kSudoUser;
  c.SSHPrivateKeyData = lab->Ed25519Key();
  c.ServicesConfig.SystemRegistry = reg->Registry();
  auto factory = [](const std::string& a, const std::string& u, const std::string& k) -> hostinterface::HostExecPtr {
    return std::make_shared<hostremote::RemoteLinuxHost>(a, u, k, "", KnownHostsFile());
  };
  clusterconfig::AddNodes(c, {n0.addr}, NodeTypeMaster, NodeStateNotInCluster, factory);
  // n1's address is added twice, so CheckNodes also sees a repeated address.
  clusterconfig::AddNodes(c, {n1.addr, n1.addr, n2.addr}, NodeTypeWorker, NodeStateNotInCluster, factory);
  // the agent package comes from the node's curl
  util::Error err = clusterconfig::CheckNodes(c);
  ASSERT_TRUE(err);
  const std::string& m = err.message();
  // Every problem appears in the one error, each one prefixed with its node's address.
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
  // Although n1 is listed twice, it saw exactly one apt-get install.
  EXPECT_EQ(installs, 1);
}

TEST(NodesLab, CheckSudoWithPasswordUser) {
  TESTLAB_REQUIRE(lab, kNodes);
  const auto& n = lab->node(0);
  // This user's sudo asks for a password.
  ClusterNode asking(NodeTypeMaster, NodeStateNotInCluster, Remote(*lab, n, testlab::Lab::kPasswordSudoUser));
  util::Error err = asking.CheckSudo({});
  ASSERT_TRUE(err);
  // The cause groups several errors. The last one must be ErrSudoRights, and ErrSudoRequirePass
  // must be found somewhere in the chain.
  const auto& members = err.cause().members();
  ASSERT_GE(members.size(), 2u) << err.message();
  EXPECT_TRUE(members.back() == ErrSudoRights) << err.message();
  EXPECT_TRUE(util::Is(err, ErrSudoRequirePass)) << err.message();
  EXPECT_FALSE(asking.HasSudo());

  // The default lab user has passwordless sudo: the check passes and HasSudo turns true.
  ClusterNode allowed(NodeTypeMaster, NodeStateNotInCluster, Remote(*lab, n));
  EXPECT_FALSE(allowed.CheckSudo({}));
  EXPECT_TRUE(allowed.HasSudo());
}

// Polling with a Sleep that returns at once and reports no error, so status loops run without
// waiting.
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
  const std::string doc =
      R"({"kind":"NodeConfigItem","metadata":{"name":"OrdanInit"},"spec":{"secret":"s3cr3t"},"status":{}})";
  ASSERT_FALSE(node.PrepareNodeWithORDD({}, doc, Fast()));
  // The document is written unchanged, readable by the owner only.
  EXPECT_EQ(testlab::ReadLocalFile(n.HostPath("/etc/ordd/nci.json")), doc);
  EXPECT_EQ(ModeOf(n.HostPath("/etc/ordd/nci.json")), 0600u);
  const std::string sudoer = std::string("root/") + testlab::Lab::kSudoUser;
  EXPECT_EQ(CallLines(n), (std::vector<std::string>{sudoer + " ordd setup", sudoer + " ordd node status",
                                                    sudoer + " ordd node status", sudoer + " ordd node status"}));

  Fresh(n);
  WriteFile(n.HostPath("/var/lib/ordlab/ordd.installed"), "2.5.2\n");
  // The second poll answers syncFailed, which ends the wait with a fixed message pointing to the
  // agent's logs.
  Ctl(n, "ordd.status", "applying\nsyncFailed\n");
  EXPECT_EQ(node.PrepareNodeWithORDD({}, doc, Fast()).message(), "ошибка подготовки узла. Детали в логах ordand на узле");

  // A document the agent refuses fails the setup, and its state is never polled.
  Fresh(n);
  WriteFile(n.HostPath("/var/lib/ordlab/ordd.installed"), "2.5.2\n");
  const std::string other = R"({"metadata":{"name":"Other"},"spec":{},"status":{}})";
  util::Error err = node.PrepareNodeWithORDD({}, other, Fast());
  EXPECT_EQ(err.message().rfind("ошибка выполнения комманды sudo ordd setup: ", 0), 0u) << err.message();
  EXPECT_NE(err.message().find("want \"OrdanInit\""), std::string::npos) << err.message();
  EXPECT_EQ(CallLines(n), std::vector<std::string>{sudoer + " ordd setup"});
}

TEST(NodesLab, BootstrapWithKubeadm) {
  TESTLAB_REQUIRE(lab, kNodes);
  const auto& b = lab->node(0);
  const auto& w = lab->node(1);
  const auto& m = lab->node(2);
  for (const auto* n : {&b, &w, &m}) Fresh(*n);
  const std::string sudoer = std::string("root/") + testlab::Lab::kSudoUser;
  // On the lab nodes the kubelet enable succeeds, so the restart is issued too.
  const std::vector<std::string> units = {sudoer + " systemctl daemon-reload", sudoer + " systemctl enable kubelet",
                                          sudoer + " systemctl restart kubelet",
                                          sudoer + " kubeadm config images pull --config /root/kubeadmconfig.yaml"};

  ClusterNode boot(NodeTypeMaster, NodeStateNotInCluster, Remote(*lab, b));
  boot.BootstrapNode = true;
  // Scripted success output for init, the text the bootstrap check accepts.
  Ctl(b, "kubeadm.init.out", "Your Kubernetes control-plane has initialized successfully!\n");
  // The config is two YAML documents, and the InitConfiguration one satisfies the bootstrap check.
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
  // The join config is written exactly as passed.
  EXPECT_EQ(testlab::ReadLocalFile(w.HostPath("/root/kubeadmconfig.yaml")), "kind: JoinConfiguration\n");

  ClusterNode master(NodeTypeMaster, NodeStateNotInCluster, Remote(*lab, m));
  const std::map<std::string, std::string> certs = {{"/etc/kubernetes/pki/ca.crt", "CA-CERT"},
                                                    {"/etc/kubernetes/pki/ca.key", "CA-KEY"},
                                                    {"/etc/kubernetes/pki/sa.pub", "SA-PUB"},
                                                    {"/etc/kubernetes/pki/etcd/ca.key", "ETCD-KEY"}};
  ASSERT_FALSE(master.BootstrapWithKubeadm({}, &certs, "kind: JoinConfiguration\n"));
  for (const auto& [path, content] : certs) {
    EXPECT_EQ(testlab::ReadLocalFile(m.HostPath(path)), content) << path;
    // Keys get 0600 and other certificate files 0644, the same rule the fake-host test checks.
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
  // A pull exiting 1 gives the registry error. The pull is the last call; join never runs.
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
  // kubeadm reset exiting 1 stops the reset at once.
  Ctl(n, "kubeadm.reset.rc", "1");
  util::Error err = node.Reset({}, none);
  EXPECT_EQ(err.message().rfind("ошибка выполнения комманды sudo kubeadm reset -f: ", 0), 0u) << err.message();
  const std::string sudoer = std::string("root/") + testlab::Lab::kSudoUser;
  EXPECT_EQ(CallLines(n), std::vector<std::string>{sudoer + " kubeadm reset -f"});

  Fresh(n);
  // A failing container removal does not stop the reset: image removal and the reboot still
  // follow, and no error is returned.
  Ctl(n, "crictl.rm.rc", "1");
  EXPECT_FALSE(node.Reset({}, none));
  EXPECT_EQ(CallLines(n), (std::vector<std::string>{sudoer + " kubeadm reset -f", sudoer + " crictl rm -a",
                                                    sudoer + " crictl rmi -a", sudoer + " reboot"}));
}

}  // namespace
}  // namespace nodeconfig
