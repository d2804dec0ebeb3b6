/*
 * Tests the node-side ordd agent steps: parsing its version and status output, the node's JSON
 * form, node info, DeployOrddPackage and PrepareNodeWithORDD. Deployment first asks the installed
 * version and skips a node already at the wanted or recorded one; otherwise it stops the service,
 * detects the OS, and fetches with the node's curl, then wget, then the installer's own
 * getOrddPackage. It then checks the node file's sha256, installs, and reads the version again.
 * The fetched package and the recorded version are process-wide and cleared by ResetOrddRunState.
 * Preparation writes the document, runs setup and polls status through an injectable Sleep.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "apis/json/codec.h"
#include "lab/https_fixture.h"
#include "nodeconfig/cluster_node.h"
#include "nodeconfig/fake_host.h"
#include "util/text.h"
#include "nodeconfig/ordd_package.h"
#include "validator/registry_trust.h"

namespace nodeconfig {
namespace {

using testing_nodes::FakeHost;
using Reply = FakeHost::Reply;

// The bounds every download on a node carries.
const std::string kCurlLimits = "--fail --silent --show-error --connect-timeout 30 --speed-limit 1024 --speed-time 30";
// wget's bounds, used on the same URL after curl fails.
const std::string kWgetLimits = "--no-verbose --timeout=30 --tries=1";

// Resets before and after each test, so a recorded version or a fetched package from one test
// never reaches the next. Plain TEST cases get no reset.
class OrddTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetOrddRunState(); }
  void TearDown() override { ResetOrddRunState(); }
};

// The package every address of this registry serves, and its digest.
constexpr const char* kPackage = "PACKAGE-BYTES";

// Serves kPackage at every path, so a node's download digest matches Sha256Hex(kPackage). On
// failure it returns null after a non-fatal expectation, so callers assert on the result.
std::unique_ptr<testlab::HttpsFixture> PackageRegistry() {
  std::string err;
  auto srv = testlab::HttpsFixture::ServeScript(std::string(R"({"default": {"body": ")") + kPackage + "\"}}", &err);
  EXPECT_TRUE(srv) << err;
  return srv;
}

TEST(ParseOrddVersion, Lines) {
  // The marker is "Версия:" followed by two spaces at a line's start. Indented input comes back
  // whole, one space gives "undefined", and empty input gives "undefined".
  EXPECT_EQ(parseOrddVersion("ordd\nВерсия:  2.5.2\nСборка: 1\n"), "2.5.2");
  EXPECT_EQ(parseOrddVersion("  Версия:  2.5.2"), "  Версия:  2.5.2");
  EXPECT_EQ(parseOrddVersion("Версия: 2.5.2"), "undefined");  // one blank is not the marker
  EXPECT_EQ(parseOrddVersion(""), "undefined");
}

// 32 characters are split 8-4-4-4-12. With 31 the result is empty.
TEST(GetUUID, Lengths) {
  ClusterNode n;
  n.MachineID = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(n.GetUUID(), "01234567-89ab-cdef-0123-456789abcdef");
  n.MachineID.pop_back();
  EXPECT_EQ(n.GetUUID(), "");
}

TEST(ParseOrddStatus, FillsRecord) {
  ClusterNode n(NodeTypeMaster, NodeStateNotInCluster, std::make_shared<FakeHost>());
  n.Hostname = "stale";
  n.Ports = {{1, "tcp", ""}};
  // The report replaces the earlier record: hostname and ports absent from it come back empty.
  ASSERT_FALSE(n.ParseOrddStatus(R"({"arch":"x86_64","memory":8192,"cpucores":4,"rootvolumesize":100,
    "ipv4":"10.0.0.5","netmask":"255.255.255.0","ethinterface":"eth0","operatingsystem":"ubuntu",
    "osrelease":"jammy","kernelversion":"5.15.0","machineid":"abc",
    "disks":[{"mountpoint":"/","device":"/dev/sda1","filesystem":"ext4","total":10,"free":5}],
    "kubernetes_status":{"service_running":true,"config_present":false,"cluster_name":"c1"}})"));
  EXPECT_EQ(n.Hostname, "");  // missing from the report: empty
  EXPECT_TRUE(n.Ports.empty());
  EXPECT_EQ(n.Memory, 8192);
  EXPECT_EQ(n.GetAddress(), "10.0.0.5");
  EXPECT_EQ(n.IPv4.MaskString(), "255.255.255.0");
  ASSERT_EQ(n.Disks.size(), 1u);
  EXPECT_EQ(n.Disks[0].Free, 5u);
  EXPECT_TRUE(n.KubeStatus.ServiceRunning);
  EXPECT_EQ(n.KubeStatus.ClusterName, "c1");

  // A netmask given as "24" rather than dotted leaves Mask unset but still sets the address.
  ASSERT_FALSE(n.ParseOrddStatus(R"({"ipv4":"10.0.0.6","netmask":"24"})"));
  EXPECT_EQ(n.GetAddress(), "10.0.0.6");
  EXPECT_FALSE(n.IPv4.Mask.has_value());

  // A parse error starts with a fixed prefix and ends with a newline followed by the raw input.
  util::Error err = n.ParseOrddStatus("not json");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("ошибка парсинга json: ", 0), 0u);
  EXPECT_TRUE(util::HasSuffix(err.message(), "\nnot json")) << err.message();
  // A field of the wrong type is an error too.
  EXPECT_TRUE(n.ParseOrddStatus(R"({"memory":"lots"})"));
}

TEST(ClusterNodeJson, KeysAndOmitRules) {
  ClusterNode n(NodeTypeWorker, NodeStateReady, nullptr);
  n.BootstrapNode = true;
  n.Hostname = "w1";
  auto j = apis::json::ToJson<nlohmann::json>(n);
  // Keys are lower case. Neither the bootstrap flag nor the ready state appears, while kubestatus
  // is written with both booleans even when false.
  EXPECT_EQ(j.dump(), R"({"hostname":"w1","kubestatus":{"config_present":false,"service_running":false},"nodetype":"worker"})");
}

TEST(GetNodeInfo, Failures) {
  // A host with an empty management address is refused before any command.
  auto host = std::make_shared<FakeHost>("");
  ClusterNode n(NodeTypeMaster, NodeStateNotInCluster, host);
  EXPECT_EQ(n.GetNodeInfo({}).message(), "не задан адрес подключения к узлу");
  auto h2 = std::make_shared<FakeHost>();
  h2->On("sudo ordd node info", Reply{"", "exit status 1"});
  ClusterNode m(NodeTypeMaster, NodeStateNotInCluster, h2);
  EXPECT_EQ(m.GetNodeInfo({}).message(), "ошибка получения информации об узле exit status 1");
  // Registering the command again replaces the failing reply, and success fills Hostname from the
  // report.
  h2->On("sudo ordd node info", Reply{R"({"hostname":"m1"})", ""});
  EXPECT_FALSE(m.GetNodeInfo({}));
  EXPECT_EQ(m.Hostname, "m1");
}

// Builds a fake node. It answers OS detection with osID and sha256sum with kPackage's digest. Its
// version call either always reports installed or, with no agent, fails with 127 once and then
// reports 2.5.2.
std::shared_ptr<FakeHost> NodeWith(const std::string& osID, const std::string& installed) {
  auto host = std::make_shared<FakeHost>();
  host->On("sed ", Reply{osID + "\n", ""});
  // the node's download is the package (its file name after the digest, as sha256sum prints)
  host->On("sudo sha256sum", Reply{validator::Sha256Hex(kPackage) + "  /opt/package\n", ""});
  // without an agent the version command fails until the package is installed
  if (installed.empty())
    host->On("/usr/sbin/ordd version", {Reply{"", "exit status 127"}, Reply{"Версия:  2.5.2\n", ""}});
  else host->On("/usr/sbin/ordd version", Reply{"ordd\nВерсия:  " + installed + "\n", ""});
  return host;
}

TEST_F(OrddTest, WantedVersionAlreadyInstalledIsLeftAlone) {
  auto host = NodeWith("ubuntu", "2.5.2");
  ClusterNode n(NodeTypeMaster, NodeStateNotInCluster, host);
  EXPECT_FALSE(n.DeployOrddPackage({}, "2.5.2", "reg.example"));
  // Only the version query runs.
  EXPECT_EQ(host->commands, std::vector<std::string>{"/usr/sbin/ordd version"});
  EXPECT_FALSE(n.IsOrddDeployed());
}

TEST_F(OrddTest, LatestInstallsDebAndRecordsVersion) {
  auto srv = PackageRegistry();
  ASSERT_TRUE(srv);
  const std::string reg = srv->HostPort();
  // The digest reply pairs kPackage's digest with /opt/package, which this run never downloads. It
  // still matches, since only the digest is compared.
  auto host = NodeWith("ubuntu", "2.1.4");  // even 2.1.4 installed: "latest" never matches the installed one
  ClusterNode n(NodeTypeMaster, NodeStateNotInCluster, host);
  ASSERT_FALSE(n.DeployOrddPackage({}, "latest", reg));
  EXPECT_EQ(host->commands,
            (std::vector<std::string>{
                "/usr/sbin/ordd version", "sudo systemctl stop ordand", "sed '/^ID=/!d; s/ID=//' /etc/os-release",
                "sudo curl --insecure " + kCurlLimits + " -o '/opt/ordand_2.1.4_amd64.deb' "
                "'https://" + reg + "/repository/ordan_deb_universal/pool/s/ordand/ordand_2.1.4_amd64.deb'",
                "sudo sha256sum '/opt/ordand_2.1.4_amd64.deb'", "sudo apt-get -y update", "sudo apt-get -y install -f '/opt/ordand_2.1.4_amd64.deb'",
                "/usr/sbin/ordd version"}));
  EXPECT_TRUE(n.IsOrddDeployed());
  // The first install records the version it installed, for later nodes in the process.
  EXPECT_EQ(RecordedOrddVersion(), "2.1.4");
  // a flagged node does nothing more
  EXPECT_FALSE(n.DeployOrddPackage({}, "latest", reg));
  EXPECT_EQ(host->commands.size(), 8u);
  // another node already at the recorded version is left alone even for "latest"
  auto other = NodeWith("ubuntu", "2.1.4");
  ClusterNode m(NodeTypeWorker, NodeStateNotInCluster, other);
  // An empty version is treated like "latest" and matches the recorded 2.1.4, so only the version
  // query runs.
  EXPECT_FALSE(m.DeployOrddPackage({}, "", reg));
  EXPECT_EQ(other->commands.size(), 1u);
}

TEST_F(OrddTest, RpmForQuotedRockyAndUnsupportedSystem) {
  auto srv = PackageRegistry();
  ASSERT_TRUE(srv);
  // A quoted ID with no agent installed. The rpm path and yum are chosen.
  auto host = NodeWith("\"rocky\"", "");
  ClusterNode n(NodeTypeWorker, NodeStateNotInCluster, host);
  ASSERT_FALSE(n.DeployOrddPackage({}, "2.5.2", srv->HostPort()));
  EXPECT_EQ(host->Count("sudo curl --insecure " + kCurlLimits + " -o '/opt/ordand-2.5.2-1.el7.x86_64.rpm' "
                        "'https://" + srv->HostPort() + "/repository/ordan_rpm_universal/ordand-2.5.2-1.el7.x86_64.rpm'"), 1);
  EXPECT_EQ(host->Count("sudo yum install -y '/opt/ordand-2.5.2-1.el7.x86_64.rpm'"), 1);
  EXPECT_EQ(host->Count("sudo apt-get"), 0);

  auto centos = NodeWith("centos", "");
  ClusterNode c(NodeTypeWorker, NodeStateNotInCluster, centos);
  // An unsupported ID fails before any download.
  EXPECT_EQ(c.DeployOrddPackage({}, "2.5.2", "reg").message(), "не поддерживаемая ОС centos");
  EXPECT_EQ(centos->Count("sudo curl"), 0);
}

// A node whose own download is not the installer's package: the file is removed and
// nothing is installed; the error names the node and both digests.
TEST_F(OrddTest, NodeDownloadWithAnotherDigestIsRemovedAndFails) {
  auto srv = PackageRegistry();
  ASSERT_TRUE(srv);
  auto host = NodeWith("ubuntu", "");
  const std::string other = validator::Sha256Hex("other bytes");
  // A later On for the same command overrides the default digest.
  host->On("sudo sha256sum", Reply{other + "  /opt/ordand_2.5.2_amd64.deb\n", ""});
  ClusterNode n(NodeTypeWorker, NodeStateNotInCluster, host);
  util::Error err = n.DeployOrddPackage({}, "2.5.2", srv->HostPort());
  // The message names the host's management address, then the node's digest, then the expected
  // one.
  EXPECT_EQ(err.message(), "пакет ordd на узле " + host->GetManagementAddr() +
                               " отличается от скачанного установщиком: sha256 " + other + " вместо " +
                               validator::Sha256Hex(kPackage));
  EXPECT_EQ(host->Count("sudo rm -f '/opt/ordand_2.5.2_amd64.deb'"), 1);
  EXPECT_EQ(host->Count("sudo apt-get"), 0);
  // A wrong digest ends the call: wget is not tried as another source.
  EXPECT_EQ(host->Count("sudo wget"), 0);
  EXPECT_FALSE(n.IsOrddDeployed());

  // A node whose file cannot be checked is refused the same way.
  auto unchecked = NodeWith("ubuntu", "");
  // sha256sum exiting 127 gives no digest. The file is removed and nothing is installed.
  unchecked->On("sudo sha256sum", Reply{"", "exit status 127"});
  ClusterNode m(NodeTypeWorker, NodeStateNotInCluster, unchecked);
  EXPECT_TRUE(m.DeployOrddPackage({}, "2.5.2", srv->HostPort()));
  EXPECT_EQ(unchecked->Count("sudo rm -f '/opt/ordand_2.5.2_amd64.deb'"), 1);
  EXPECT_EQ(unchecked->Count("sudo apt-get"), 0);
}

TEST_F(OrddTest, OsDetectionFailures) {
  auto host = NodeWith("ubuntu", "");
  // An error from the connection itself is returned unchanged.
  host->On("sed ", Reply{"", "ошибка подключения к узлу: timeout"});
  ClusterNode n(NodeTypeWorker, NodeStateNotInCluster, host);
  EXPECT_EQ(n.DeployOrddPackage({}, "2.5.2", "reg").message(), "ошибка подключения к узлу: timeout");
  auto other = NodeWith("ubuntu", "");
  other->On("sed ", Reply{"", "exit status 2"});
  ClusterNode m(NodeTypeWorker, NodeStateNotInCluster, other);
  // A non-zero exit from the detection command is wrapped with the OS-detection message.
  EXPECT_EQ(m.DeployOrddPackage({}, "2.5.2", "reg").message(), "не удалось определить ОС узла: exit status 2");
}

TEST_F(OrddTest, InstallFailuresAndHostileVersion) {
  auto srv = PackageRegistry();
  ASSERT_TRUE(srv);
  auto host = NodeWith("debian", "");
  host->On("sudo apt-get -y update", Reply{"", "exit status 100"});
  ClusterNode n(NodeTypeWorker, NodeStateNotInCluster, host);
  // A failed apt-get update ends the install before the package step.
  EXPECT_EQ(n.DeployOrddPackage({}, "2.5.2", srv->HostPort()).message(), "не удалось обновить список пакетов: exit status 100");
  EXPECT_FALSE(n.IsOrddDeployed());
  // A failed install records no version.
  EXPECT_TRUE(RecordedOrddVersion().empty());
  auto h2 = NodeWith("debian", "");
  ClusterNode m(NodeTypeWorker, NodeStateNotInCluster, h2);
  // Versions containing path steps or shell characters are refused before any download.
  EXPECT_TRUE(m.DeployOrddPackage({}, "1/../../etc/x", "reg"));
  EXPECT_TRUE(m.DeployOrddPackage({}, "1;reboot", "reg"));
  EXPECT_EQ(h2->Count("sudo curl"), 0);
}

// The fixture reset runs only at the start, so the package fetched for the first host serves the
// next two.
TEST_F(OrddTest, OwnDownloadOnceAfterCurlAndWgetFail) {
  std::string err;
  auto srv = testlab::HttpsFixture::ServeScript(
      R"({"routes": {"/repository/ordan_deb_universal/pool/s/ordand/ordand_2.5.2_amd64.deb": {"body": "DEB-BYTES"}}})", &err);
  ASSERT_TRUE(srv) << err;
  std::vector<std::shared_ptr<FakeHost>> hosts;
  for (int i = 0; i < 3; ++i) {
    auto h = NodeWith("ubuntu", "");
    h->On("sudo curl", Reply{"", "exit status 7"});
    h->On("sudo wget", Reply{"", "exit status 4"});
    hosts.push_back(h);
    ClusterNode n(NodeTypeWorker, NodeStateNotInCluster, h);
    ASSERT_FALSE(n.DeployOrddPackage({}, "2.5.2", srv->HostPort()));
    ASSERT_EQ(h->files.count("/opt/ordand_2.5.2_amd64.deb"), 1u);
    EXPECT_EQ(h->files["/opt/ordand_2.5.2_amd64.deb"].content, "DEB-BYTES");
    // The installer's own copy is written as root with mode 0644.
    EXPECT_EQ(h->files["/opt/ordand_2.5.2_amd64.deb"].mode, 0644u);
    EXPECT_TRUE(h->files["/opt/ordand_2.5.2_amd64.deb"].asRoot);
  }
  EXPECT_EQ(srv->Requests().size(), 1u);
  // wget is tried with the same target after curl
  EXPECT_EQ(hosts[0]->Count("sudo wget --no-check-certificate " + kWgetLimits + " 'https://" + srv->HostPort() +
                            "/repository/ordan_deb_universal/pool/s/ordand/ordand_2.5.2_amd64.deb' -O '/opt/ordand_2.5.2_amd64.deb'"), 1);
}

TEST_F(OrddTest, OwnDownloadFailures) {
  std::string err;
  auto srv = testlab::HttpsFixture::ServeScript(R"({"default": {"status": 404, "body": "no"}})", &err);
  ASSERT_TRUE(srv) << err;
  // A 404 gives a fixed message without the URL.
  auto missing = getOrddPackage(srv->Url("/x.deb"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "ошибка подключения к registry для скачивания ordd");
  // Port 1 refuses, and that message carries the URL and the cause.
  auto refused = getOrddPackage("https://127.0.0.1:1/x.deb");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message().rfind("ошибка подключения к registry для скачивания ordd https://127.0.0.1:1/x.deb: ", 0), 0u)
      << refused.error().message();

  auto h = NodeWith("ubuntu", "");
  h->On("sudo curl", Reply{"", "exit status 7"});
  h->On("sudo wget", Reply{"", "exit status 4"});
  ClusterNode n(NodeTypeWorker, NodeStateNotInCluster, h);
  // With curl, wget and the installer's own fetch all failing, the node's error starts with the
  // file-download message.
  util::Error e = n.DeployOrddPackage({}, "2.5.2", "127.0.0.1:1");
  EXPECT_EQ(e.message().rfind("не удалось загрузить файл: ", 0), 0u) << e.message();
}

TEST_F(OrddTest, OwnDownloadIgnoresProxySettings) {
  std::string err;
  auto srv = testlab::HttpsFixture::ServeScript(R"({"routes": {"/p.deb": {"body": "PKG"}}})", &err);
  ASSERT_TRUE(srv) << err;
  // A proxy that refuses every connection: taken from the environment, it would fail the download.
  const char* names[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
  // A proxy on port 1 refuses connections. A successful download therefore proves the fetch
  // ignores these variables.
  for (const char* name : names) setenv(name, "http://127.0.0.1:1", 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  auto bytes = getOrddPackage(srv->Url("/p.deb"));
  // Unset before the assertions, so a failure leaves nothing behind for later tests.
  for (const char* name : names) unsetenv(name);
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  EXPECT_EQ(*bytes, "PKG");
  EXPECT_EQ(srv->Requests(), std::vector<std::string>{"GET /p.deb"});
}

TEST_F(OrddTest, OwnDownloadRefusesABodyOverTheCap) {
  std::string err;
  const std::string body(3000, 'x');
  auto srv = testlab::HttpsFixture::ServeScript(
      R"({"routes": {"/big.deb": {"body": ")" + body + R"("}, "/fits.deb": {"body": ")" + body.substr(0, 2048) +
          R"("}}})",
      &err);
  ASSERT_TRUE(srv) << err;
  OrddDownloadLimits small;
  // Exactly 2048 bytes passes; 3000 is refused.
  small.MaxBytes = 2048;
  auto fits = getOrddPackage(srv->Url("/fits.deb"), small);
  ASSERT_TRUE(fits.ok()) << fits.error().message();
  EXPECT_EQ(fits->size(), 2048u);
  auto big = getOrddPackage(srv->Url("/big.deb"), small);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message(), "ошибка подключения к registry для скачивания ordd " + srv->Url("/big.deb") +
                                       ": пакет больше допустимого размера 2048 байт");
  // Nothing of it is kept: the next call asks again.
  EXPECT_FALSE(getOrddPackage(srv->Url("/big.deb"), small).ok());
  EXPECT_EQ(srv->Requests(), (std::vector<std::string>{"GET /fits.deb", "GET /big.deb", "GET /big.deb"}));
  // The default cap is 512 MiB, 536870912 bytes.
  EXPECT_EQ(OrddPackageMaxBytes, 512LL << 20);
}

TEST_F(OrddTest, ConcurrentCallersShareOneDownload) {
  std::string err;
  // The half-second delay keeps the first request open while the other three threads ask.
  auto srv = testlab::HttpsFixture::ServeScript(R"({"routes": {"/p.deb": {"body": "PKG", "delay": 0.5}}})", &err);
  ASSERT_TRUE(srv) << err;
  std::vector<std::string> got(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] {
      auto bytes = getOrddPackage(srv->Url("/p.deb"));
      got[i] = bytes.ok() ? *bytes : bytes.error().message();
    });
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, "PKG");
  // Four callers, one request: waiting callers receive the same bytes.
  EXPECT_EQ(srv->Requests().size(), 1u);
  // another address is not served from memory
  EXPECT_FALSE(getOrddPackage("https://127.0.0.1:1/other.rpm").ok());
}

TEST_F(OrddTest, MixedClusterGetsEachNodesOwnPackage) {
  std::string err;
  auto srv = testlab::HttpsFixture::ServeScript(
      R"({"routes": {"/repository/ordan_deb_universal/pool/s/ordand/ordand_2.5.2_amd64.deb": {"body": "DEB-BYTES"},
                     "/repository/ordan_rpm_universal/ordand-2.5.2-1.el7.x86_64.rpm": {"body": "RPM-BYTES"}}})",
      &err);
  ASSERT_TRUE(srv) << err;
  struct Case {
    std::string osID, file, content;
  };
  const std::vector<Case> cases = {{"ubuntu", "/opt/ordand_2.5.2_amd64.deb", "DEB-BYTES"},
                                   {"rocky", "/opt/ordand-2.5.2-1.el7.x86_64.rpm", "RPM-BYTES"},
                                   {"debian", "/opt/ordand_2.5.2_amd64.deb", "DEB-BYTES"},
                                   {"redos", "/opt/ordand-2.5.2-1.el7.x86_64.rpm", "RPM-BYTES"}};
  for (const auto& c : cases) {
    auto h = NodeWith(c.osID, "");
    h->On("sudo curl", Reply{"", "exit status 7"});
    h->On("sudo wget", Reply{"", "exit status 4"});
    ClusterNode n(NodeTypeWorker, NodeStateNotInCluster, h);
    ASSERT_FALSE(n.DeployOrddPackage({}, "2.5.2", srv->HostPort())) << c.osID;
    ASSERT_EQ(h->files.count(c.file), 1u) << c.osID;
    EXPECT_EQ(h->files[c.file].content, c.content) << c.osID;
  }
  // The cache is kept per URL. Two packages give two requests, while the four nodes share them.
  EXPECT_EQ(srv->Requests().size(), 2u);  // one download per package
}

TEST_F(OrddTest, StalledRegistryIsGivenUpAndHoldsNoOtherDownload) {
  std::string err;
  auto srv = testlab::HttpsFixture::ServeScript(
      R"({"routes": {"/stalled.deb": {"hang": true}, "/ok.rpm": {"body": "RPM"}}})", &err);
  ASSERT_TRUE(srv) << err;
  OrddDownloadLimits quick;
  // A transfer that stays below the speed floor for two seconds is given up.
  quick.LowSpeedTime = std::chrono::seconds(2);
  struct Outcome {
    std::mutex m;
    bool done = false;
    std::string error;
    double seconds = 0;
  };
  // Shared ownership lets the detached thread write its outcome even if the test has already
  // returned.
  auto stalled = std::make_shared<Outcome>();
  const std::string url = srv->Url("/stalled.deb");
  // Detached: should the download never end, the test fails instead of waiting with it.
  std::thread([stalled, url, quick] {
    auto start = std::chrono::steady_clock::now();
    auto r = getOrddPackage(url, quick);
    std::lock_guard<std::mutex> lock(stalled->m);
    stalled->error = r.ok() ? "" : r.error().message();
    stalled->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stalled->done = true;
  }).detach();
  // The stalled request is under way once the server has read it.
  const auto seen = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits up to ten seconds for the server to log the stalled request.
  while (srv->Requests().empty() && std::chrono::steady_clock::now() < seen)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(srv->Requests(), std::vector<std::string>{"GET /stalled.deb"});
  auto start = std::chrono::steady_clock::now();
  auto other = getOrddPackage(srv->Url("/ok.rpm"), quick);
  // The second fetch finishes within a second while the stalled one is still in flight, so one
  // slow download does not hold up another URL.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  ASSERT_TRUE(other.ok()) << other.error().message();
  EXPECT_EQ(*other, "RPM");
  EXPECT_EQ(srv->Requests(), (std::vector<std::string>{"GET /stalled.deb", "GET /ok.rpm"}));
  // Waits up to about ten seconds for the stalled fetch to end.
  for (int i = 0; i < 100; ++i) {
    {
      std::lock_guard<std::mutex> lock(stalled->m);
      if (stalled->done) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::lock_guard<std::mutex> lock(stalled->m);
  ASSERT_TRUE(stalled->done) << "the stalled download is still waiting";
  EXPECT_TRUE(util::HasPrefix(stalled->error, "ошибка подключения к registry для скачивания ordd " + url + ": "))
      << stalled->error;
  EXPECT_NE(stalled->error.find("too slow"), std::string::npos) << stalled->error;
  // The stall is given up after roughly the two-second low-speed window, not at once and not much
  // later.
  EXPECT_GT(stalled->seconds, 1.5);
  EXPECT_LT(stalled->seconds, 5.0);
}

// Records each requested pause in milliseconds and returns at once.
StatusPolling FastPolling(std::vector<long long>* pauses) {
  StatusPolling p;
  p.Sleep = [pauses](const util::Context&, std::chrono::milliseconds d) {
    pauses->push_back(d.count());
    return util::Error();
  };
  return p;
}

TEST(PrepareNodeWithORDD, SynchedAfterBusy) {
  auto host = std::make_shared<FakeHost>();
  // A failing status call counts as not yet synched, so polling goes on to the third reply.
  host->On("sudo ordd node status", {Reply{"applying\n", ""}, Reply{"", "exit status 1"}, Reply{"synched\n", ""}});
  ClusterNode n(NodeTypeMaster, NodeStateNotInCluster, host);
  n.OperatingSystem = "ubuntu";
  std::vector<long long> pauses;
  ASSERT_FALSE(n.PrepareNodeWithORDD({}, R"({"kind":"NodeConfigItem"})", FastPolling(&pauses)));
  EXPECT_EQ(host->files["/etc/ordd/nci.json"].content, R"({"kind":"NodeConfigItem"})");
  EXPECT_EQ(host->files["/etc/ordd/nci.json"].mode, 0600u);
  EXPECT_EQ(host->commands, (std::vector<std::string>{"sudo ordd setup", "sudo ordd node status",
                                                      "sudo ordd node status", "sudo ordd node status"}));
  // Two 20-second pauses between the three polls.
  EXPECT_EQ(pauses, (std::vector<long long>{20000, 20000}));
}

TEST(PrepareNodeWithORDD, FailuresAndDebianRestart) {
  std::vector<long long> pauses;
  ClusterNode none(NodeTypeMaster, NodeStateNotInCluster, std::make_shared<FakeHost>());
  // An empty document is refused before anything is written.
  EXPECT_EQ(none.PrepareNodeWithORDD({}, "", FastPolling(&pauses)).message(), "некорректная конфигурация");

  auto failed = std::make_shared<FakeHost>();
  failed->On("sudo ordd node status", Reply{"syncFailed\n", ""});
  ClusterNode f(NodeTypeMaster, NodeStateNotInCluster, failed);
  EXPECT_EQ(f.PrepareNodeWithORDD({}, "{}", FastPolling(&pauses)).message(),
            "ошибка подготовки узла. Детали в логах ordand на узле");

  auto setupErr = std::make_shared<FakeHost>();
  // Setup output containing "Error" fails even with a zero exit, and no status poll follows.
  setupErr->On("sudo ordd setup", Reply{"Error: bad document", ""});
  ClusterNode s(NodeTypeMaster, NodeStateNotInCluster, setupErr);
  EXPECT_EQ(s.PrepareNodeWithORDD({}, "{}", FastPolling(&pauses)).message(),
            "ошибка выполнения комманды sudo ordd setup: Error: bad document");
  EXPECT_EQ(setupErr->Count("sudo ordd node status"), 0);

  auto writeErr = std::make_shared<FakeHost>();
  writeErr->FailWrites("disk full");
  ClusterNode w(NodeTypeMaster, NodeStateNotInCluster, writeErr);
  EXPECT_EQ(w.PrepareNodeWithORDD({}, "{}", FastPolling(&pauses)).message(), "ошибка записи конфигурации ordd: disk full");

  auto busy = std::make_shared<FakeHost>();
  busy->On("sudo ordd node status", Reply{"applying", ""});
  ClusterNode b(NodeTypeMaster, NodeStateNotInCluster, busy);
  pauses.clear();
  util::Error err = b.PrepareNodeWithORDD({}, "{}", FastPolling(&pauses));
  // The error names the host's address and the 30-minute limit.
  EXPECT_EQ(err.message(), "превышено время ожидания подготовки узла 10.0.0.1 агентом ordd: 30m0s");
  // 90 pauses of 20 s are 1800 s, or 30 min. That gives 91 polls before the limit is reported.
  EXPECT_EQ(pauses.size(), 90u);  // polls at 0, 20 s, ..., 30 min, then the limit
  EXPECT_EQ(busy->Count("sudo ordd node status"), 91);

  auto debian = std::make_shared<FakeHost>();
  debian->On("sudo ordd node status", Reply{"synched", ""});
  ClusterNode d(NodeTypeWorker, NodeStateNotInCluster, debian);
  d.OperatingSystem = "debian";
  pauses.clear();
  ASSERT_FALSE(d.PrepareNodeWithORDD({}, "{}", FastPolling(&pauses)));
  // On debian, containerd is restarted after the node synchs.
  EXPECT_EQ(debian->commands.back(), "sudo systemctl restart containerd");
  EXPECT_EQ(pauses, (std::vector<long long>{20000, 20000}));
}

}  // namespace
}  // namespace nodeconfig
