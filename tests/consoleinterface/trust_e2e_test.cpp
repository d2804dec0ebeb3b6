// The registry known by its key, run as the built program against the lab registry's
// self-signed certificate; a node whose own path to the registry leads elsewhere; and a
// registry whose certificate a CA of the machine's trust store signed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lab/e2e.h"
#include "lab/e2e_checks.h"
#include "lab/fakeapi/fake_api_server.h"
#include "lab/https_fixture.h"
#include "lab/lab.h"
#include "util/format.h"
#include "util/text.h"

namespace {

using teste2e::Describe;
using teste2e::Env;
using teste2e::RunResult;

constexpr const char* kIngressVIP = "10.213.7.238";
constexpr const char* kTrustBundle = "/etc/ssl/certs/ca-certificates.crt";

using testlab::ReadLocalFile;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Every file below `dir` with its bytes (the work directory as the user finds it).
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
    out[e.path().string()] = e.is_regular_file() ? ReadLocalFile(e.path().string()) : std::string("<dir>");
  return out;
}

// SSH logins the node's sshd accepted so far.
size_t Logins(const testlab::Node& n) {
  size_t count = 0;
  for (const auto& line : util::Split(ReadLocalFile(n.dir + "/ssh/sshd.log"), "\n"))
    if (line.find("Accepted ") != std::string::npos) ++count;
  return count;
}

std::string Sha256Of(const std::string& path) {
  std::string out;
  if (testlab::RunLocal("sha256sum < " + util::ShellQuote(path), &out) != 0) return "";
  return out.substr(0, out.find(' '));
}

// The agent package files the node has in /opt.
std::vector<std::string> AgentFiles(const testlab::Node& n) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(n.HostPath("/opt"), ec))
    if (e.path().filename().string().rfind("ordand", 0) == 0) out.push_back(e.path().filename().string());
  return out;
}

bool Called(const testlab::Node& n, const std::string& program) {
  for (const auto& c : n.Calls())
    if (c.program == program) return true;
  return false;
}

class RegistryTrustE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    env_ = Env::Start(2, &err);
    if (!env_ && !testlab::Lab::Unavailable().empty()) TESTLAB_SKIP(testlab::Lab::Unavailable());
    ASSERT_TRUE(env_) << err;
    // An administrator who has met no registry yet.
    std::filesystem::remove(known());
    dir_ = env_->Path("trusted-registry");
    registry_ = teste2e::ServeRegistry(dir_, Env::SupportedVersions(), &err, testlab::Lab::kMachineAddr);
    ASSERT_TRUE(registry_) << err;
    ASSERT_EQ(teste2e::RecordServedPackages(env_->lab(), dir_), "");
  }

  const testlab::Node& node(size_t i = 0) const { return env_->lab().node(i); }
  std::string known() const { return env_->home() + "/.ordctl/known_registries"; }
  std::string workdir() const { return env_->Path("workdir"); }

  std::vector<std::string> InstallArgs(const std::string& registry, const std::vector<std::string>& workers,
                                       const std::vector<std::string>& more = {}) const {
    std::vector<std::string> extra = {"--cluster-name", "trust", "--ha-type", "single", "--ingress-vip", kIngressVIP,
                                      "--workdir", workdir(), "--registry", registry};
    extra.insert(extra.end(), more.begin(), more.end());
    return env_->InstallArgs("cluster", {node().addr}, workers, extra);
  }
  RunResult Install(const std::vector<std::string>& more = {}) {
    return env_->Run(InstallArgs(registry_->HostPort(), {}, more));
  }

  std::unique_ptr<Env> env_;
  std::string dir_;
  std::unique_ptr<testlab::HttpsFixture> registry_;
};

TEST_F(RegistryTrustE2E, KeyRecordedThenRequiredAndAChangedKeyStopsTheRun) {
  const std::string reg = registry_->HostPort();
  const std::string firstPin = teste2e::RegistryPin(registry_->CertDir() + "/cert.pem");

  RunResult first = Install();
  ASSERT_EQ(first.status, 0) << Describe(first);
  EXPECT_NE(first.err.find("Registry " + reg + " добавлен в список известных registry " + known() + " с ключом " +
                           firstPin),
            std::string::npos)
      << Describe(first);
  EXPECT_EQ(ReadLocalFile(known()), reg + " " + firstPin + "\n");
  EXPECT_EQ(ModeOf(known()), 0600u);
  EXPECT_EQ(ModeOf(env_->home() + "/.ordctl"), 0700u);
  EXPECT_TRUE(std::ifstream(node().HostPath("/var/lib/ordlab/ordd.installed")).good());

  // The registry comes back on the same address with another key.
  const int port = registry_->Port();
  registry_.reset();
  std::string err;
  registry_ = testlab::HttpsFixture::ServeDir(dir_, &err, testlab::Lab::kMachineAddr, {"--port", std::to_string(port)});
  ASSERT_TRUE(registry_) << err;
  const std::string newPin = teste2e::RegistryPin(registry_->CertDir() + "/cert.pem");
  ASSERT_NE(newPin, firstPin);
  auto expectChangedKey = [&](const RunResult& r) {
    EXPECT_EQ(r.status, 1) << Describe(r);
    for (const std::string& part :
         {"ВНИМАНИЕ: ключ registry " + reg + " изменился!", "Записанный ключ: " + firstPin,
          "предъявленный ключ: " + newPin, "удалите строку 1 из " + known() + ": " + reg + " " + firstPin})
      EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << Describe(r);
    EXPECT_EQ(registry_->Requests(), std::vector<std::string>{}) << "only the handshake, no request";
    EXPECT_EQ(ReadLocalFile(known()), reg + " " + firstPin + "\n");
  };

  // install node takes the registry from the cluster file, with no option naming it:
  // the run stops before the cluster's API, any SSH login and the work directory.
  auto api = fakeapi::FakeApiServer::Attach(ReadLocalFile(node(0).HostPath("/etc/kubernetes/admin.conf")));
  ASSERT_TRUE(api.ok()) << api.error().message();
  ASSERT_FALSE((*api)->ClearRequests());
  const auto workdirBefore = Tree(workdir());
  ASSERT_FALSE(workdirBefore.empty());
  const size_t logins[] = {Logins(node(0)), Logins(node(1))};
  for (size_t i = 0; i < 2; ++i) node(i).ClearCalls();
  RunResult addNode = env_->Run({"install", "node", "--ssh-user", testlab::Lab::kSudoUser, "--ssh-private-key",
                                 env_->keyPath(), "--workdir", workdir(), "--worker-nodes", node(1).addr});
  expectChangedKey(addNode);
  auto requests = (*api)->Requests();
  ASSERT_TRUE(requests.ok()) << requests.error().message();
  EXPECT_TRUE(requests->empty()) << requests->dump();
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(Logins(node(i)), logins[i]) << node(i).name << " saw an SSH login";
    EXPECT_TRUE(node(i).Calls().empty()) << node(i).name << " was touched";
  }
  EXPECT_TRUE(AgentFiles(node(1)).empty());
  EXPECT_EQ(Tree(workdir()), workdirBefore);

  // The same with the registry given: nothing is served and no node is called.
  RunResult changed = Install();
  expectChangedKey(changed);
  EXPECT_TRUE(node().Calls().empty()) << "a node was touched";

  // Without the line the new key is recorded; the next run is content with it.
  std::ofstream(known(), std::ios::trunc) << "";
  ASSERT_EQ(env_->ResetNodes(), "");
  RunResult again = Install({"--dry-run"});
  EXPECT_EQ(again.status, 0) << Describe(again);
  EXPECT_EQ(ReadLocalFile(known()), reg + " " + newPin + "\n");
  const size_t before = registry_->Requests().size();
  RunResult same = Install({"--dry-run"});
  EXPECT_EQ(same.status, 0) << Describe(same);
  EXPECT_EQ(same.err.find("добавлен в список известных"), std::string::npos) << Describe(same);
  const auto served = registry_->Requests();
  ASSERT_GT(served.size(), before);
  EXPECT_EQ(served[before], "GET /versions.json");
  EXPECT_EQ(ReadLocalFile(known()), reg + " " + newPin + "\n");
}

// The second node's own connections to the registry's address and port are redirected,
// inside its network namespace only, to a server that has other bytes under the same
// names. That node fails naming both digests and keeps no package; the first is prepared.
TEST_F(RegistryTrustE2E, NodeWhosePathLeadsElsewhereInstallsNothing) {
  if (::access("/usr/sbin/iptables", X_OK) != 0) TESTLAB_SKIP("no /usr/sbin/iptables (scripts/setup.sh installs it)");
  const std::string rogueDir = env_->Path("rogue-registry");
  std::string out;
  ASSERT_EQ(testlab::RunLocal("cp -r " + util::ShellQuote(dir_) + " " + util::ShellQuote(rogueDir) +
                                  " && for f in $(find " + util::ShellQuote(rogueDir + "/repository") +
                                  " -type f); do printf 'not the agent\\n' >> \"$f\"; done",
                              &out),
            0)
      << out;
  std::string err;
  auto rogue = testlab::HttpsFixture::ServeDir(rogueDir, &err, testlab::Lab::kMachineAddr);
  ASSERT_TRUE(rogue) << err;
  const testlab::Node& victim = node(1);
  // In the node's own namespace only, and only once it is seen to be that node's.
  ASSERT_EQ(testlab::RunLocal(util::Sprintf("ip netns exec %s sh -c %s", util::ShellQuote(victim.netns),
                                            util::ShellQuote(util::Sprintf(
                                                "ip -o -4 addr show dev eth0 | grep -q ' %s/' && "
                                                "iptables -w -t nat -A OUTPUT -p tcp -d %s --dport %d "
                                                "-j DNAT --to-destination %s:%d",
                                                victim.addr, testlab::Lab::kMachineAddr, registry_->Port(),
                                                testlab::Lab::kMachineAddr, rogue->Port()))),
                              &out),
            0)
      << out;

  RunResult r = env_->Run(InstallArgs(registry_->HostPort(), {victim.addr}));
  EXPECT_EQ(r.status, 1) << Describe(r);

  // The file the victim's curl fetched, named by its call.
  std::string target;
  for (const auto& c : victim.Calls())
    if (c.program == "curl")
      for (size_t i = 0; i + 1 < c.args.size(); ++i)
        if (c.args[i] == "-o") target = c.args[i + 1];
  ASSERT_EQ(target.rfind("/opt/ordand", 0), 0u) << "no curl download on " << victim.name;
  const std::string rel = target.substr(std::string("/opt/").size());
  std::string served;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_))
    if (e.path().filename() == rel) served = e.path().string();
  ASSERT_FALSE(served.empty()) << rel;
  const std::string real = Sha256Of(served);
  const std::string other = Sha256Of(rogueDir + served.substr(dir_.size()));
  ASSERT_NE(real, other);
  EXPECT_NE(r.err.find("ошибка установки ORDD на узле " + victim.addr + ": пакет ordd на узле " + victim.addr +
                       " отличается от скачанного установщиком: sha256 " + other + " вместо " + real),
            std::string::npos)
      << Describe(r);
  EXPECT_NE(rogue->Requests(), std::vector<std::string>{}) << "the redirect did not reach the other server";

  // Nothing installed on the victim, its download removed, and no fall-back used to
  // put the workstation's bytes in its place.
  EXPECT_TRUE(AgentFiles(victim).empty());
  for (const auto& c : victim.Calls()) {
    EXPECT_NE(c.program, "wget");
    EXPECT_FALSE(c.program == "apt-get" && util::Join(c.args, " ").find("install") != std::string::npos)
        << util::Join(c.args, " ");
  }
  EXPECT_FALSE(std::ifstream(victim.HostPath("/var/lib/ordlab/ordd.installed")).good());
  // The first node fetched the registry's own bytes and has the agent.
  EXPECT_TRUE(std::ifstream(node(0).HostPath("/var/lib/ordlab/ordd.installed")).good());
  EXPECT_TRUE(Called(node(0), "apt-get"));
  EXPECT_TRUE(AgentFiles(node(0)).size() == 1u);
}

// A registry whose certificate was signed by a CA of the machine's trust store, the
// program run in a mount namespace of its own where the bundle it reads holds a lab CA:
// trusted without a pin, nothing recorded, no first-contact line.
TEST_F(RegistryTrustE2E, RegistrySignedByATrustedCANeedsNoPin) {
  const std::string pki = env_->Path("pki");
  ASSERT_EQ(testlab::HttpsFixture::MakeCASignedCert(pki, testlab::Lab::kMachineAddr), "");
  const std::string bundle = pki + "/bundle.pem";
  std::string out;
  ASSERT_EQ(testlab::RunLocal("cat " + std::string(kTrustBundle) + " " + util::ShellQuote(pki + "/ca/cert.pem") +
                                  " > " + util::ShellQuote(bundle),
                              &out),
            0)
      << out;
  std::string err;
  auto signedReg = testlab::HttpsFixture::ServeDir(dir_, &err, testlab::Lab::kMachineAddr, {"--cert-dir", pki + "/server"});
  ASSERT_TRUE(signedReg) << err;

  std::vector<std::string> args = {"-m", "/bin/sh", "-c", "mount --bind \"$0\" " + std::string(kTrustBundle) +
                                                            " && exec \"$@\"",
                                   bundle, Env::DefaultProgram()};
  for (auto& a : InstallArgs(signedReg->HostPort(), {}, {"--dry-run"})) args.push_back(a);
  RunResult r = teste2e::RunProgram("/usr/bin/unshare", args, env_->home(), env_->home(), std::chrono::seconds(240));
  EXPECT_EQ(r.status, 0) << Describe(r);
  EXPECT_NE(r.out.find("Пробный запуск завершен"), std::string::npos) << Describe(r);
  EXPECT_EQ(r.err.find("добавлен в список известных"), std::string::npos) << Describe(r);
  EXPECT_EQ(ReadLocalFile(known()), "");
  // The workstation fetched the package itself over the verified connection, and the
  // node installed what it checked.
  const auto requests = signedReg->Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0], "GET /versions.json");
  EXPECT_TRUE(std::ifstream(node().HostPath("/var/lib/ordlab/ordd.installed")).good());

  // Outside that namespace the same registry is a stranger: recorded by its key (the
  // run then stops at a bad option, touching nothing).
  RunResult plain = env_->Run(InstallArgs(signedReg->HostPort(), {}, {"--timezone", "Nowhere/Atall"}));
  EXPECT_EQ(plain.status, 1) << Describe(plain);
  EXPECT_EQ(ReadLocalFile(known()),
            signedReg->HostPort() + " " + teste2e::RegistryPin(pki + "/server/cert.pem") + "\n");
}

}  // namespace
