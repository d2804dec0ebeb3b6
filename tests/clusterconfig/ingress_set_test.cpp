/*
 * Tests how ingress and API VIP settings are set, checked and turned into an external HAProxy
 * example. Each test starts from NewTestCluster, a cluster named prod whose API endpoint is kAPI
 * on 6443. Callbacks stand in for the outside world: a resolver for SetIngress and a reachability
 * probe for validateClusterAPIVip, both recording how they were called. Table-driven cases compare
 * exact error texts and the resulting ServicesConfig fields. The HAProxy tests write to a
 * temporary directory and capture printed output through open_memstream.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "clusterconfig/ingress.h"
#include "util/build_settings.h"

namespace clusterconfig {
namespace {

// Serves as the API VIP, and as the given or resolved ingress address in the cases that must be
// refused for matching the API.
constexpr const char* kAPI = "10.0.0.100";

Cluster NewTestCluster() {
  Cluster c = NewClusterConfig();
  c.ServicesConfig.ClusterName = "prod";
  c.ClusterConfig.ClusterName = "prod";
  c.ServicesConfig.ControlPlaneEndpoint = std::string(kAPI) + ":6443";
  c.ServicesConfig.ClusterAPIVIP = kAPI;
  return c;
}

nodeconfig::ClusterNode Node(const char* type, std::array<uint8_t, 4> addr, int prefix, const char* host = "") {
  nodeconfig::ClusterNode n(type, nodeconfig::NodeStateNotInCluster, nullptr);
  n.Hostname = host;
  n.IPv4.Address = addr;
  std::array<uint8_t, 4> mask{};
  for (int i = 0; i < prefix; ++i) mask[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  n.IPv4.Mask = mask;
  return n;
}

// Builds the expected wildcard for an address written with dashes. For example, "10-1-2-3" gives
// *.apps.ip-10-1-2-3 followed by the build's wildcard DNS domain.
std::string Wildcard(const std::string& dashed) {
  return "*.apps.ip-" + dashed + "." + settings::kWildcardDnsDomain;
}

TEST(Ingress, SetIngressCases) {
  // One error object is shared by the resolver and the checks, so err.is can show that SetIngress
  // passes the resolver's error through.
  const util::Error resolveFailed = util::Error::New("ошибка разрешения адреса any.apps.example :no such host");
  struct Case {
    const char* name;
    std::string ingress, vip;
    bool external;
    std::optional<std::string> resolved;  // nullopt: resolution fails; "" : must not be called
    std::string wantErr, wantIngress, wantVIP;
  };
  const std::string kSameAsAPI = "VIP Ingress не может быть равен IP адресу кластера";
  const std::vector<Case> cases = {
      {"nothing given", "", "", false, "", "должен быть задан хотя бы один из параметров --ingress или --ingress-vip", "", ""},
      {"both with external", "apps.example", "10.1.2.3", true, "", "invalid ingress vip configuration", "", ""},
      {"bad vip", "", "10.1.2", false, "", "validate ingress VIP error: ошибка, введите корректный адрес кластера", "", ""},
      {"vip with port", "", "10.1.2.3:80", false, "", "validate ingress VIP error: ошибка, введите корректный адрес кластера", "", ""},
      {"ingress external", "apps.example", "", true, "", "", "*.apps.example", ""},
      {"wildcard kept", "*.apps.example", "", true, "", "", "*.apps.example", ""},
      {"ingress resolved", "apps.example", "", false, "10.1.2.3", "", "*.apps.example", "10.1.2.3"},
      {"ingress resolves to api", "apps.example", "", false, kAPI, kSameAsAPI, "", ""},
      {"ingress does not resolve", "apps.example", "", false, std::nullopt, resolveFailed.message(), "", ""},
      {"both, trimmed vip", "apps.example", " 10.1.2.3\t", false, "10.1.2.3", "", "*.apps.example", "10.1.2.3"},
      {"both differ", "apps.example", "10.1.2.3", false, "10.1.2.4", "ingress не равен ingressVIP, IP адреса отличаются", "", ""},
      {"both equal api", "apps.example", kAPI, false, kAPI, kSameAsAPI, "", ""},
      {"vip external", "", "10.1.2.3", true, "", "", Wildcard("10-1-2-3"), ""},
      {"vip internal", "", " 10.1.2.3 ", false, "", "", Wildcard("10-1-2-3"), "10.1.2.3"},
      {"vip equals api", "", kAPI, false, "", kSameAsAPI, "", ""},
      {"vip with leading zeros", "", "010.001.002.003", false, "", "", Wildcard("10-1-2-3"), "10.1.2.3"},
      {"vip with leading zeros, external", "", "010.1.2.3", true, "", "", Wildcard("10-1-2-3"), ""},
      {"both, vip with leading zeros", "apps.example", "010.1.2.3", false, "10.1.2.3", "", "*.apps.example",
       "10.1.2.3"},
      {"vip in hex", "", "0x0a.0.0.1", false, "", "validate ingress VIP error: ошибка, введите корректный адрес кластера",
       "", ""},
      {"vip as one number", "", "167772165", false, "", "validate ingress VIP error: ошибка, введите корректный адрес кластера",
       "", ""},
  };
  for (const Case& tc : cases) {
    Cluster c = NewTestCluster();
    std::vector<std::string> lookedUp;
    IngressResolver resolve = [&](const std::string& name) -> util::Expected<std::string> {
      lookedUp.push_back(name);
      if (!tc.resolved) return resolveFailed;
      return *tc.resolved;
    };
    // The resolver receives the name already prefixed with *., as the lookup check below expects.
    util::Error err = SetIngress(c, tc.ingress, tc.vip, tc.external, resolve);
    EXPECT_EQ(err.message(), tc.wantErr) << tc.name;
    if (!tc.resolved) {
      // A resolution failure must keep the resolver's error as its cause, not just copy its text.
      EXPECT_TRUE(err.is(resolveFailed)) << tc.name;
    }
    EXPECT_EQ(c.ServicesConfig.Ingress, tc.wantIngress) << tc.name;
    EXPECT_EQ(c.ServicesConfig.IngressVIP, tc.wantVIP) << tc.name;
    // An empty resolved value marks the cases where no lookup may happen; every other case looks
    // up the ingress exactly once.
    if (tc.resolved && tc.resolved->empty()) {
      EXPECT_TRUE(lookedUp.empty()) << tc.name;
    } else {
      EXPECT_EQ(lookedUp, std::vector<std::string>{"*.apps.example"}) << tc.name;
    }
  }
}

// Uses the real system resolver, so localhost depends on the host's resolver setup. An IPv4-mapped
// IPv6 address is unwrapped and a plain IPv6 address is refused. Shortened, single-number and hex
// forms fail with the dotted-decimal message.
TEST(Ingress, ResolveWithSystemResolver) {
  EXPECT_EQ(ResolveIngressAddressToIPv4("").error().message(), "ingress can't be empty");
  struct Case {
    std::string in;
    std::string want;  // address or error text
  };
  // Each resolution error is the address followed by this text.
  const std::string legacy = " :адрес IPv4 должен состоять из четырёх десятичных чисел через точку";
  for (const Case& tc : std::vector<Case>{{"localhost", "127.0.0.1"},
                                          {"10.1.2.3", "10.1.2.3"},
                                          {"010.0.0.9", "10.0.0.9"},
                                          {"::ffff:10.1.2.3", "10.1.2.3"},
                                          {"::1", "incorrect ingress IPv4 address"},
                                          {"10.1", "ошибка разрешения адреса 10.1" + legacy},
                                          {"167772165", "ошибка разрешения адреса 167772165" + legacy},
                                          {"0x0a.0.0.1", "ошибка разрешения адреса 0x0a.0.0.1" + legacy}}) {
    auto got = ResolveIngressAddressToIPv4(tc.in);
    // Compares either the address or the error text, whichever came back.
    EXPECT_EQ(got ? *got : got.error().message(), tc.want) << tc.in;
  }
}

TEST(Ingress, DomainHelpers) {
  // Dots in the address become dashes in the generated wildcard.
  EXPECT_EQ(GenerateOrdanLinkWildcardHostname("192.168.10.5"), Wildcard("192-168-10-5"));
  Cluster c = NewTestCluster();
  char* buf = nullptr;
  size_t len = 0;
  // BuildIngressString logs its validation error, so the logger writes to a memory stream that the
  // test reads after a flush.
  std::FILE* log = open_memstream(&buf, &len);
  ASSERT_NE(log, nullptr);
  c.InitLogger(true, false, log);
  c.ServicesConfig.Ingress = "*.apps.example";
  // GetIngress drops the leading *. from a stored wildcard and returns a name stored without it
  // unchanged.
  EXPECT_EQ(GetIngress(c), "apps.example");
  EXPECT_EQ(BuildIngressString(c, "argocd"), "argocd.apps.example");
  // An invalid prefix falls back to the bare ingress domain and logs the error checked below.
  EXPECT_EQ(BuildIngressString(c, "bad/prefix"), "apps.example");
  std::fflush(log);
  EXPECT_NE(std::string(buf, len).find("ошибка в проверки ingress"), std::string::npos) << std::string(buf, len);
  EXPECT_FALSE(validateIngress(c).failed());
  c.ServicesConfig.Ingress = "apps.example";
  EXPECT_EQ(GetIngress(c), "apps.example");
  c.ServicesConfig.Ingress = "*.apps..example";
  // The error quotes the name without its *. prefix.
  EXPECT_EQ(validateIngress(c).message(), "ошибка проверки ingress, строка apps..example не является допустимым адресом ingress");
  c.ServicesConfig.Ingress = "";
  EXPECT_EQ(validateIngress(c).message(), "ошибка проверки ingress, пустая строка не является допустимым адресом ingress");
  // The logger is released before the stream it writes to is closed and its buffer freed.
  c.LoggerProxy.reset();
  std::fclose(log);
  std::free(buf);
}

// Table of API VIP checks. The probe records the host and port it was asked for, so wantProbe
// shows whether and how the VIP was checked from outside.
TEST(Ingress, ValidateClusterAPIVip) {
  struct Case {
    const char* name;
    bool ha;
    std::string vip, endpoint;
    bool keepalived;
    std::string probeErr;   // error the probe returns
    std::string wantErr;
    std::string wantProbe;  // "host:port" the probe must get, "" = not called
  };
  const std::vector<Case> cases = {
      {"single without vip", false, "", "", false, "", "", ""},
      {"single, vip on the master", false, "10.0.0.11", "10.0.0.11:6443", true, "", "", ""},
      // the master serves its own address once it is up: nothing to reach before
      {"single, the master's address without keepalived", false, "10.0.0.11", "10.0.0.11:6443", false, "", "", ""},
      {"single, vip on a worker", false, "10.0.0.21", "", true, "",
       "ошибка валидации control plane endpoint: адрес API VIP 10.0.0.21 не может совпадать с адресом узла", ""},
      {"ha without vip", true, "", "", true, "", "некорректный cluster api vip", ""},
      {"ha, bad vip", true, "api.local", "", true, "", "некорректный cluster api vip", ""},
      {"ha, vip on a master", true, "10.0.0.12", "", true, "",
       "ошибка валидации control plane endpoint: адрес API VIP 10.0.0.12 не может совпадать с адресом узла", ""},
      {"ha keepalived, inside", true, "10.0.0.100", "", true, "", "", ""},
      {"ha keepalived, outside a master's network", true, "10.0.1.5", "", true, "",
       "failed ValidateIPBelongsToNodesCIDR: адрес API VIP 10.0.1.5 не может быть назначен на узел", ""},
      {"external, endpoint port", true, "10.0.1.5", "api.local:7443", false, "", "", "10.0.1.5:7443"},
      {"external, default port", true, "10.0.1.5", "api.local", false, "", "", "10.0.1.5:6443"},
      {"external, bracketed IPv6 endpoint", true, "fd00::5", "[fd00::5]:7443", false, "", "", "fd00::5:7443"},
      {"external, bracketed IPv6 endpoint without port", true, "fd00::5", "[fd00::5]", false, "", "", "fd00::5:6443"},
      {"external unreachable", false, "10.0.1.5", "api.local:6443", false, "refused",
       "ошибка проверки доступности cluster api vip: refused", "10.0.1.5:6443"},
  };
  for (const Case& tc : cases) {
    Cluster c = NewTestCluster();
    if (tc.ha) c.SetControlplaneHighlyAvailable();
    else c.SetControlplaneSingleNode();
    c.ServicesConfig.ClusterAPIVIP = tc.vip;
    c.ServicesConfig.ControlPlaneEndpoint = tc.endpoint;
    c.ServicesConfig.DeployKeepalived = tc.keepalived;
    if (tc.ha) {
      // The third master sits on a /16, wider than the /24 of the other two.
      c.MasterNodes = {Node("master", {10, 0, 0, 11}, 24), Node("master", {10, 0, 0, 12}, 24),
                       Node("master", {10, 0, 0, 13}, 16)};
    } else {
      c.MasterNodes = {Node("master", {10, 0, 0, 11}, 24)};
    }
    c.WorkerNodes = {Node("worker", {10, 0, 0, 21}, 24)};
    std::string probed;
    // An empty probeErr means the probe succeeds.
    util::Error probeErr = tc.probeErr.empty() ? util::Error() : util::Error::New(tc.probeErr);
    util::Error err = validateClusterAPIVip(c, [&](const std::string& host, const std::string& port) {
      probed = host + ":" + port;
      return probeErr;
    });
    EXPECT_EQ(err.message(), tc.wantErr) << tc.name;
    EXPECT_EQ(probed, tc.wantProbe) << tc.name;
    // A probe failure must stay the cause of the returned error.
    if (probeErr) {
      EXPECT_TRUE(err.is(probeErr)) << tc.name;
    }
  }
}

TEST(Ingress, ValidateClusterAPIVipUnknownMasterNetwork) {
  Cluster c = NewTestCluster();
  c.SetControlplaneHighlyAvailable();
  c.ServicesConfig.DeployKeepalived = true;
  c.MasterNodes = {Node("master", {10, 0, 0, 11}, 24), Node("master", {10, 0, 0, 12}, 24),
                   nodeconfig::ClusterNode("master", nodeconfig::NodeStateNotInCluster, nullptr)};
  EXPECT_EQ(validateClusterAPIVip(c, {}).message(),
            "failed ValidateIPBelongsToNodesCIDR: адрес API VIP 10.0.0.100 не может быть назначен на узел");
}

// SaveHAProxyConfig writes haproxy.cfg in the work directory only when some part is served outside
// the cluster, and prints where the file went.
TEST(Ingress, SaveHAProxyConfig) {
  char tmpl[] = "/tmp/ingress-save-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  Cluster c = NewTestCluster();
  c.workDir = dir;
  c.MasterNodes = {Node("master", {10, 0, 0, 11}, 24, "m1")};
  c.WorkerNodes = {Node("worker", {10, 0, 0, 21}, 24, "w1")};
  c.ServicesConfig.IngressVIP = "10.0.0.50";
  EXPECT_EQ(GetHAProxyConfigFilepath(c), dir + "/haproxy.cfg");

  auto run = [&](bool apiInside, bool ingressInside, std::string* printed) {
    c.ServicesConfig.DeployKeepalived = apiInside;
    c.ServicesConfig.IngressKeepalived = ingressInside;
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* out = open_memstream(&buf, &len);
    // open_memstream's buffer and length are final only after fclose, so the text is copied after
    // the stream is closed.
    util::Error err = SaveHAProxyConfig(c, out);
    std::fclose(out);
    *printed = std::string(buf, len);
    std::free(buf);
    return err;
  };
  std::string printed;
  ASSERT_FALSE(run(true, true, &printed).failed());
  // With API and ingress both inside, nothing is printed and no file is created.
  EXPECT_EQ(printed, "");
  struct stat st;
  EXPECT_NE(stat((dir + "/haproxy.cfg").c_str(), &st), 0);

  // A restrictive umask is set around the write; the 0644 check below shows that the file's mode
  // does not come from the umask.
  mode_t old = umask(077);
  ASSERT_FALSE(run(true, false, &printed).failed());
  umask(old);
  EXPECT_EQ(printed, "Для настройки внешнего балансировщика HAProxy можете использовать пример конфигурации " + dir +
                         "/haproxy.cfg\n");
  ASSERT_EQ(stat((dir + "/haproxy.cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  std::ifstream in(dir + "/haproxy.cfg");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The saved text equals GenerateHAProxyConfig(c). With the API inside, it holds the worker
  // ingress servers but no api-server block.
  EXPECT_EQ(text, GenerateHAProxyConfig(c));
  EXPECT_NE(text.find("    server w1 10.0.0.21:30443 check"), std::string::npos);
  EXPECT_EQ(text.find("api-server"), std::string::npos);

  // A dry run leaves the earlier file as it was and names no file.
  std::ofstream(dir + "/haproxy.cfg") << "earlier";
  c.DryRun = true;
  ASSERT_FALSE(run(false, false, &printed).failed());
  EXPECT_EQ(printed, "");
  std::ifstream earlier(dir + "/haproxy.cfg");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(earlier)), std::istreambuf_iterator<char>()), "earlier");
  c.DryRun = false;

  // A work directory that does not exist makes the write fail with the open error text, and
  // nothing is printed.
  c.workDir = dir + "/missing";
  util::Error err = run(false, true, &printed);
  EXPECT_EQ(err.message(), "open " + dir + "/missing/haproxy.cfg: No such file or directory");
  EXPECT_EQ(printed, "");
  [[maybe_unused]] int rc = std::system(("rm -rf " + dir).c_str());
}

// BuildHAProxy takes the name from the cluster name and the VIPs from ServicesConfig, and
// UseKubeAPI follows DeployKeepalived. Host names and dotted addresses come from the nodes, in
// order.
TEST(Ingress, HAProxyRecordFromCluster) {
  Cluster c = NewTestCluster();
  c.MasterNodes = {Node("master", {10, 0, 0, 11}, 24, "m1"), Node("master", {10, 0, 0, 12}, 24, "m2")};
  c.WorkerNodes = {Node("worker", {10, 0, 0, 21}, 24, "w1")};
  c.ServicesConfig.IngressVIP = "10.0.0.50";
  c.ServicesConfig.DeployKeepalived = true;
  HAProxy h = BuildHAProxy(c);
  EXPECT_EQ(h.Name, "prod");
  EXPECT_EQ(h.APIVIP, kAPI);
  EXPECT_EQ(h.IngressVIP, "10.0.0.50");
  EXPECT_TRUE(h.UseKubeAPI);
  EXPECT_FALSE(h.UseIngress);
  ASSERT_EQ(h.Masters.size(), 2u);
  EXPECT_EQ(h.Masters[1].Hostname, "m2");
  EXPECT_EQ(h.Masters[1].IPv4, "10.0.0.12");
  ASSERT_EQ(h.Workers.size(), 1u);
  EXPECT_EQ(h.Workers[0].IPv4, "10.0.0.21");
}

}  // namespace
}  // namespace clusterconfig
