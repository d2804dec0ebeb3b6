// Downloads that end, run as the built program: the node agent's download on a lab
// node (its real curl and wget, then the installer's own download) and `mirror
// download` on this machine, against a registry that answers an error status or sends
// its headers and then stalls.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "consoleinterface/mirror_download.h"
#include "lab/e2e.h"
#include "lab/e2e_checks.h"
#include "lab/https_fixture.h"
#include "lab/lab.h"
#include "util/text.h"

namespace {

using teste2e::Describe;
using teste2e::Env;
using teste2e::RunResult;

// Only a value of the cluster record: the runs end before anything binds it.
constexpr const char* kIngressVIP = "10.213.7.239";

// A registry on this machine's lab address that lists the releases the program asks
// for and answers every other path with `other` (a response of https_fixture.py).
std::unique_ptr<testlab::HttpsFixture> Registry(const std::string& other, std::string* err) {
  std::string versions;
  for (const auto& v : Env::SupportedVersions()) versions += (versions.empty() ? "\"" : ", \"") + v + "\"";
  return testlab::HttpsFixture::ServeScript(
      R"({"routes": {"/versions.json": {"json": [)" + versions + R"(]}}, "default": )" + other + "}", err,
      testlab::Lab::kMachineAddr);
}

// "program first-argument" of each call the node's stand-ins saw.
std::vector<std::string> Programs(const testlab::Node& n) {
  std::vector<std::string> out;
  for (const auto& c : n.Calls()) out.push_back(c.program + (c.args.empty() ? "" : " " + c.args[0]));
  return out;
}

class AgentDownloadE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    env_ = Env::Start(1, &err);
    if (!env_ && !testlab::Lab::Unavailable().empty()) TESTLAB_SKIP(testlab::Lab::Unavailable());
    ASSERT_TRUE(env_) << err;
  }

  const testlab::Node& node() const { return env_->lab().node(0); }

  // `install cluster` on the node from `registry`; the agent is not on the node yet.
  RunResult Install(const testlab::HttpsFixture& registry, std::chrono::seconds limit) {
    auto args = env_->InstallArgs("cluster", {node().addr}, {},
                                  {"--cluster-name", "dl", "--ha-type", "single", "--ingress-vip", kIngressVIP,
                                   "--workdir", env_->Path("workdir"), "--registry", registry.HostPort()});
    return env_->Run(args, limit);
  }

  // The run failed where the agent is installed before the node checks, naming the
  // node, and nothing was installed: the node saw, twice (the install, then the
  // checks), its curl and wget tried, and never a package installed.
  void ExpectAgentNotInstalled(const RunResult& r) {
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_NE(r.err.find("ошибка установки ORDD на узле " + node().addr +
                         ": не удалось загрузить файл: ошибка подключения к registry для скачивания ordd"),
              std::string::npos)
        << Describe(r);
    const std::vector<std::string> round = {"ordd version", "systemctl stop", "curl --insecure",
                                            "wget --no-check-certificate"};
    std::vector<std::string> both = round;
    both.insert(both.end(), round.begin(), round.end());
    EXPECT_EQ(Programs(node()), both);
    EXPECT_FALSE(std::ifstream(node().HostPath("/var/lib/ordlab/ordd.installed")).good());
  }

  std::unique_ptr<Env> env_;
};

// A missing package: curl and wget on the node fail on the 404 (no page is kept as the
// package), the installer's own download too, and the run ends at once.
TEST_F(AgentDownloadE2E, MissingPackageEndsTheInstallNamingTheNode) {
  std::string err;
  auto registry = Registry(R"({"status": 404, "body": "<html>Not Found</html>"})", &err);
  ASSERT_TRUE(registry) << err;
  RunResult r = Install(*registry, std::chrono::seconds(120));
  ExpectAgentNotInstalled(r);
  EXPECT_LT(r.wallSeconds, 60) << Describe(r);
  const auto requests = registry->Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front(), "GET /versions.json");
  // curl, wget and the installer, once for the install and once for the checks
  const std::vector<std::string> packages(requests.begin() + 1, requests.end());
  ASSERT_EQ(packages.size(), 6u) << util::Join(requests, "\n");
  for (const auto& p : packages) EXPECT_EQ(p, packages.front());
  EXPECT_TRUE(util::HasPrefix(packages.front(), "GET /repository/ordan_")) << packages.front();
}

// A registry that sends the headers of the package and then nothing: each of the three
// downloads of the install's round gives up after its 30 s limit; the checks' round
// then meets a missing package. The run ends with the error naming the node instead of
// hanging.
TEST_F(AgentDownloadE2E, StalledRegistryEndsTheInstallWithinTheBound) {
  std::string err;
  auto registry = Registry(R"({"stall": 3, "status": 404, "body": "<html>Not Found</html>"})", &err);
  ASSERT_TRUE(registry) << err;
  RunResult r = Install(*registry, std::chrono::seconds(240));
  ASSERT_FALSE(r.timedOut) << Describe(r);
  ExpectAgentNotInstalled(r);
  // Three limits of 30 s, one after another, and no download waited longer.
  EXPECT_GT(r.wallSeconds, 88) << Describe(r);
  EXPECT_LT(r.wallSeconds, 90 + 45) << Describe(r);
  EXPECT_EQ(registry->Requests().size(), 7u) << util::Join(registry->Requests(), "\n");
}

class MirrorDownloadBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = testlab::Lab::Unavailable(); !why.empty()) TESTLAB_SKIP(why);
    base_ = mirrordownload::MakeTemp("mirror-bounds");
    ASSERT_FALSE(base_.empty());
    home_ = base_ + "/home";
    curlHome_ = base_ + "/curlhome";
    dest_ = base_ + "/dest";
    ASSERT_EQ(testlab::RunLocal("mkdir -p " + home_ + " " + curlHome_ + " " + dest_), 0);
  }
  void TearDown() override { mirrordownload::RemoveTree(base_); }

  // curl trusts `server`; the download from `path` of it into the destination.
  RunResult Download(const testlab::HttpsFixture& server, const std::string& path,
                     std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::ofstream(curlHome_ + "/.curlrc") << "cacert = \"" << server.CertDir() << "/cert.pem\"\n";
    return mirrordownload::Download(curlHome_, home_, {"--source", server.Url(path), "--destination", dest_}, limit);
  }
  std::string Archive() const { return dest_ + "/ordan-offline-downloader.tgz"; }
  std::string Failure(const testlab::HttpsFixture& server, const std::string& path) const {
    return "Error: ошибка скачивания архива образов: ошибка выполнения команды " +
           mirrordownload::CurlCommand(Archive(), server.Url(path), teste2e::RegistryPin(server.CertDir() + "/cert.pem")) +
           ": ";
  }

  std::string base_, home_, curlHome_, dest_;
};

// A missing archive is an error, and neither a fresh download nor a partly written
// archive takes the error page.
TEST_F(MirrorDownloadBounds, MissingArchiveFailsAndKeepsNoPage) {
  std::string err;
  auto server = testlab::HttpsFixture::ServeScript(
      R"({"routes": {"/versions.json": {"json": [""]}}, "default": {"status": 404, "body": "<html>Not Found</html>"}})",
      &err);
  ASSERT_TRUE(server) << err;
  RunResult fresh = Download(*server, "/missing.tgz");
  EXPECT_EQ(fresh.status, 1) << Describe(fresh);
  EXPECT_TRUE(util::HasPrefix(mirrordownload::AfterFirstContact(fresh.err), Failure(*server, "/missing.tgz"))) << fresh.err;
  EXPECT_NE(fresh.err.find(": exit status 22\n"), std::string::npos) << fresh.err;  // curl: an error status
  EXPECT_EQ(mirrordownload::SizeOf(Archive()), -1);

  std::ofstream(Archive()) << "first part";
  RunResult resumed = Download(*server, "/missing.tgz");
  EXPECT_EQ(resumed.status, 1) << Describe(resumed);
  EXPECT_EQ(testlab::ReadLocalFile(Archive()), "first part");
  EXPECT_EQ(server->Requests(), (std::vector<std::string>{"GET /versions.json", "GET /missing.tgz",
                                                          "GET /versions.json", "GET /missing.tgz bytes=10-"}));
}

// A complete archive downloaded again: the server has nothing after its end (416), and
// that is success with the archive as it was.
TEST_F(MirrorDownloadBounds, CompleteArchiveResumedSucceeds) {
  const std::string srv = base_ + "/srv";
  ASSERT_EQ(testlab::RunLocal("mkdir -p " + srv + " && echo '[\"\"]' > " + srv +
                              "/versions.json && head -c 300000 /dev/urandom > " + srv + "/a.tgz"),
            0);
  std::string err;
  auto server = testlab::HttpsFixture::ServeDir(srv, &err);
  ASSERT_TRUE(server) << err;
  for (int run = 0; run < 2; ++run) {
    RunResult r = Download(*server, "/a.tgz");
    ASSERT_EQ(r.status, 0) << "run " << run << "\n" << Describe(r);
    EXPECT_EQ(mirrordownload::Sha256(Archive()), mirrordownload::Sha256(srv + "/a.tgz"));
  }
  EXPECT_EQ(server->Requests(), (std::vector<std::string>{"GET /versions.json", "GET /a.tgz", "GET /versions.json",
                                                          "GET /a.tgz bytes=300000-"}));
}

// A server that sends the archive's headers and then nothing: curl gives up after the
// low-speed limit (30 s) and the command fails.
TEST_F(MirrorDownloadBounds, StalledServerEndsWithinTheBound) {
  std::string err;
  auto server = testlab::HttpsFixture::ServeScript(
      R"({"routes": {"/versions.json": {"json": [""]}, "/a.tgz": {"stall": true}}})", &err);
  ASSERT_TRUE(server) << err;
  RunResult r = Download(*server, "/a.tgz", std::chrono::seconds(120));
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.status, 1) << Describe(r);
  EXPECT_TRUE(util::HasPrefix(mirrordownload::AfterFirstContact(r.err), Failure(*server, "/a.tgz"))) << r.err;
  EXPECT_NE(r.err.find(": exit status 28\n"), std::string::npos) << r.err;  // curl: a time limit
  EXPECT_GT(r.wallSeconds, 29) << Describe(r);
  EXPECT_LT(r.wallSeconds, 30 + 20) << Describe(r);
  EXPECT_EQ(server->Requests(), (std::vector<std::string>{"GET /versions.json", "GET /a.tgz"}));
}

}  // namespace
