// Edge cases of the value generators, what they write back into the parameters,
// their errors, the shared secrets of one run, and the look-up by service name.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "systemservices/base_catalogue.h"
#include "systemservices/lib/generators.h"
#include "systemservices/values.h"
#include "util/build_settings.h"
#include "values_fixtures.h"
#include "values_support.h"

namespace values_test {
namespace {

using systemservices::params::ServiceConfigParams;

// Runs the generator registered for the service on the given record, which it may change. A
// missing generator or a failed run records a test failure and returns empty text, so the calling
// loop can go on.
std::string Generate(const std::string& service, ServiceConfigParams& p) {
  auto generate = systemservices::values::Find(service);
  if (!generate) {
    ADD_FAILURE() << "no generator for " << service;
    return "";
  }
  auto text = generate(&p);
  if (!text.ok()) {
    ADD_FAILURE() << service << ": " << text.error().message();
    return "";
  }
  return *text;
}

// One edge case: setup fills a fresh record, and want is the exact YAML text the generator must
// produce.
struct Case {
  const char* what;
  const char* service;
  std::function<void(ServiceConfigParams&)> setup;
  const char* want;  // the whole document
};

// Each case starts from an empty record (a "managed" cluster with nothing set).
const Case kCases[] = {
    {"ordan-cd without an ingress domain: disabled, one empty host", "ordan-cd", [](ServiceConfigParams&) {},
     "server:\n  ingress:\n    enabled: false\n    hosts:\n    - \"\"\n    pathType: Prefix\n    paths:\n    - /\n"
     "    tls:\n    - hosts:\n      - \"\"\n"},
    {"ordan-cd with a domain given with two leading dots", "ordan-cd",
     [](ServiceConfigParams& p) { p.Ingress = "..apps.corp"; },
     "server:\n  ingress:\n    enabled: true\n    hosts:\n    - argocd.apps.corp\n    pathType: Prefix\n"
     "    paths:\n    - /\n    tls:\n    - hosts:\n      - argocd.apps.corp\n"},
    {"ordan-networking with one control-plane node and another API port", "ordan-networking",
     [](ServiceConfigParams& p) {
       p.ControlPlaneNodes = 1;
       // Only the host of the endpoint is used; the port in the values stays 6443 whatever port
       // the endpoint gives.
       p.ControlPlaneEndpoint = "api.corp:7443";
     },
     "ipam:\n  mode: kubernetes\nk8sServiceHost: api.corp\nk8sServicePort: \"6443\"\noperator:\n  replicas: 1\n"
     "sessionAffinity: \"true\"\n"},
    {"ordan-networking with a highly available control plane", "ordan-networking",
     [](ServiceConfigParams& p) {
       // Three control-plane nodes give two operator replicas, while one node, or an unset count,
       // gives one.
       p.ControlPlaneNodes = 3;
       p.ControlPlaneEndpoint = "10.1.1.1:6443";
     },
     "ipam:\n  mode: kubernetes\nk8sServiceHost: 10.1.1.1\nk8sServicePort: \"6443\"\noperator:\n  replicas: 2\n"
     "sessionAffinity: \"true\"\n"},
    {"ordan-networking with a bracketed IPv6 endpoint", "ordan-networking",
     [](ServiceConfigParams& p) {
       p.ControlPlaneNodes = 1;
       p.ControlPlaneEndpoint = "[fd00::10]:6443";
     },
     "ipam:\n  mode: kubernetes\nk8sServiceHost: fd00::10\nk8sServicePort: \"6443\"\noperator:\n  replicas: 1\n"
     "sessionAffinity: \"true\"\n"},
    {"ordan-networking with the node count unset and no endpoint", "ordan-networking", [](ServiceConfigParams&) {},
     "ipam:\n  mode: kubernetes\nk8sServiceHost: \"\"\nk8sServicePort: \"6443\"\noperator:\n  replicas: 1\n"
     "sessionAffinity: \"true\"\n"},
    {"ordan-log-operator on a standalone cluster", "ordan-log-operator",
     [](ServiceConfigParams& p) {
       // A standalone cluster gets an empty mapping, whatever domain and name are set.
       p.SetClusterTypeStandalone();
       p.Ingress = "*.apps.corp";
       p.ClusterName = "lab";
     },
     "{}\n"},
    {"ordan-log-operator on a managed cluster with the central log store's host", "ordan-log-operator",
     [](ServiceConfigParams& p) {
       p.Ingress = "*.apps.corp";
       p.OpensearchURI = "opensearch.central.corp";
       // On a managed cluster the log output goes to the stored log-store host, with the cluster
       // name as the log prefix.
       p.ClusterName = "edge-1";
     },
     "fluentbit:\n  output:\n    opensearch:\n      host: opensearch.central.corp\n      logstashPrefix: edge-1\n"},
    {"ordan-log-operator on the management cluster before the log store is generated", "ordan-log-operator",
     [](ServiceConfigParams& p) {
       p.SetClusterTypePlatform();
       p.Ingress = "*.apps.corp";
       // On a platform cluster with no stored host, the host is built from the domain. The
       // all-digit name is quoted so that it stays text.
       p.ClusterName = "1234";
     },
     "fluentbit:\n  output:\n    opensearch:\n      host: opensearch.apps.corp\n      logstashPrefix: \"1234\"\n"},
    {"ordan-ingress-controller: own ingress VIP, but no VIP given", "ordan-ingress-controller",
     [](ServiceConfigParams& p) {
       p.IngressKeepalived = true;
       // Without a VIP address the host ports stay on and the fixed node ports are written, even
       // though the cluster runs its own ingress VIP.
       p.Ingress = "*.apps.corp";
     },
     "controller:\n  hostPort:\n    enabled: true\n  ordan:\n    commonName: apps.corp\n  service:\n"
     "    nodePorts:\n      http: \"30080\"\n      https: \"30443\"\n    type: LoadBalancer\n"},
    {"ordan-ingress-controller: own ingress VIP without a domain", "ordan-ingress-controller",
     [](ServiceConfigParams& p) {
       p.IngressKeepalived = true;
       p.IngressVIP = "10.0.0.5";
     },
     "controller:\n  hostPort:\n    enabled: true\n  ordan:\n    commonName: \"\"\n  service:\n"
     "    nodePorts:\n      http: \"30080\"\n      https: \"30443\"\n    type: LoadBalancer\n"},
    {"ordan-ingress-controller: VIP and domain behind an external balancer", "ordan-ingress-controller",
     [](ServiceConfigParams& p) {
       p.IngressVIP = "10.0.0.5";
       // With a VIP and a domain but no own VIP flag, the output matches the cases above.
       p.Ingress = "*.apps.corp";
     },
     "controller:\n  hostPort:\n    enabled: true\n  ordan:\n    commonName: apps.corp\n  service:\n"
     "    nodePorts:\n      http: \"30080\"\n      https: \"30443\"\n    type: LoadBalancer\n"},
    {"ordan-ingress-controller: own ingress VIP with VIP and domain", "ordan-ingress-controller",
     [](ServiceConfigParams& p) {
       p.IngressKeepalived = true;
       p.IngressVIP = "10.0.0.5";
       // Host ports turn off and node ports are emptied only when the own-VIP flag, the VIP
       // address and the domain are all set; each of the three cases above lacks one of them.
       p.Ingress = "*.apps.corp";
     },
     "controller:\n  hostPort:\n    enabled: false\n  ordan:\n    commonName: apps.corp\n  service:\n"
     "    nodePorts:\n      http: \"\"\n      https: \"\"\n    type: LoadBalancer\n"},
    {"ordan-scanner with a mirror given as host:port", "ordan-scanner",
     [](ServiceConfigParams& p) { p.SystemRegistry = "mirror.local:5000"; },
     "trivy:\n  dbRepository: mirror.local:5000/trivy-db\n  dbRepositoryInsecure: true\n  insecureRegistries:\n"
     "    mainOrdanRegistry: registry.ordan.example\n    mirrorOrdanRegistry: mirror.local:5000\n  registry:\n"
     "    mirror:\n      registry.ordan.example: mirror.local:5000\n"},
    {"ordan-scanner with the default registry followed by a port (not the default)", "ordan-scanner",
     [](ServiceConfigParams& p) { p.SystemRegistry = std::string(settings::kDefaultRegistry) + ":443"; },
     "trivy:\n  dbRepository: registry.ordan.example:443/trivy-db\n  dbRepositoryInsecure: true\n"
     "  insecureRegistries:\n    mainOrdanRegistry: registry.ordan.example\n"
     "    mirrorOrdanRegistry: registry.ordan.example:443\n  registry:\n    mirror:\n"
     "      registry.ordan.example: registry.ordan.example:443\n"},
    {"ordan-update with a mirror given as host:port", "ordan-update",
     [](ServiceConfigParams& p) { p.SystemRegistry = "mirror.local:5000"; },
     "ordan:\n  insecure: true\n  registry: mirror.local\n"},
    {"ordan-update with a scheme, a user and a path", "ordan-update",
     [](ServiceConfigParams& p) { p.SystemRegistry = "http://puller@mirror.local:5000/v2"; },
     "ordan:\n  insecure: true\n  registry: mirror.local\n"},
    {"ordan-update with a bracketed IPv6 address and port", "ordan-update",
     [](ServiceConfigParams& p) { p.SystemRegistry = "[fd00::5]:5000"; },
     "ordan:\n  insecure: true\n  registry: fd00::5\n"},
    {"ordan-update with a numeric host", "ordan-update",
     [](ServiceConfigParams& p) { p.SystemRegistry = "1234:5000"; },
     "ordan:\n  insecure: true\n  registry: \"1234\"\n"},
    {"ordan-update with the default registry", "ordan-update",
     [](ServiceConfigParams& p) { p.SystemRegistry = settings::kDefaultRegistry; },
     "ordan:\n  insecure: false\n  registry: registry.ordan.example\n"},
    {"ordan-services with a registry that is not the default one", "ordan-services",
     [](ServiceConfigParams& p) { p.SystemRegistry = "mirror.local:5000"; },
     "ordanrepoconfig:\n  insecure: \"true\"\n  registry: mirror.local:5000\n"},
    {"ordan-metrics without a remote endpoint", "ordan-metrics",
     [](ServiceConfigParams& p) {
       p.MonitoringID = "7";
       // With no remote endpoint only the key that turns the dashboards off is written; the
       // identifier and name are not used.
       p.ClusterName = "lab";
     },
     "grafana:\n  enabled: false\n"},
    {"ordan-metrics with an address and an identifier that need escaping", "ordan-metrics",
     [](ServiceConfigParams& p) {
       p.RemoteVictoriaMetricsEndpoint = "m\xC3\xA9trics.corp:8480/x?y";
       p.MonitoringID = "a/b c";
       // Each part is percent-escaped as one piece, so the slash and question mark in the address
       // become %2F and %3F, and the space in the identifier becomes %20.
       p.ClusterName = "lab";
     },
     "grafana:\n  enabled: false\nprometheus:\n  prometheusSpec:\n    externalLabels:\n      cluster: lab\n"
     "    remoteWrite:\n    - tlsConfig:\n        insecureSkipVerify: true\n"
     "      url: https://m%C3%A9trics.corp:8480%2Fx%3Fy/insert/a%2Fb%20c/prometheus/\n"},
    {"ordan-logs without an ingress domain", "ordan-logs", [](ServiceConfigParams&) {},
     "OPENID_HOST: \"\"\nOPENID_PORT: \"\"\ningress:\n  enabled: false\n"},
    {"ordan-logs-dashboards without an ingress domain", "ordan-logs-dashboards",
     [](ServiceConfigParams& p) { p.OpensearchAuthClientSecret = "0123456789abcdef"; },
     "FRONTEND_HOST: \"\"\nOPENID_HOST: \"\"\nOPENID_PORT: \"\"\nOPENSEARCH_CLIENT_ID: opensearch\n"
     "OPENSEARCH_CLIENT_SECRET: 0123456789abcdef\ningress:\n  enabled: false\n"},
    {"ordan-monitoring without an ingress domain: lists of one empty host", "ordan-monitoring",
     [](ServiceConfigParams&) {},
     "vminsert:\n  ingress:\n    enabled: false\n    hosts:\n    - name: \"\"\n      path: /insert\n      port: http\n"
     "    tls:\n    - hosts:\n      - \"\"\n      secretName: vminsert-ingress-tls\n"},
};

TEST(ValuesCases, EdgeCases) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ServiceConfigParams p;
    // Setup runs on a fresh record each time, so no generated secret or written-back host carries
    // into the next case.
    c.setup(p);
    const std::string text = Generate(c.service, p);
    EXPECT_EQ(text, c.want);
    // Besides the exact text, the parsed document is checked for mappings whose keys are out of
    // order.
    EXPECT_EQ(FirstUnsortedMapping(ParseDocument(text)), "");
  }
}

TEST(ValuesCases, DashboardsWithoutIngressStillGetHostsOfPrefixAndDot) {
  ServiceConfigParams p;
  // Without a domain the dashboards service still builds its host from the prefix and a dot, and
  // writes that host back into the record.
  const YAML::Node doc = ParseDocument(Generate("ordan-dashboards", p));
  EXPECT_EQ(At(doc, "ingress/enabled").as<std::string>(), "false");
  EXPECT_EQ(At(doc, "ingress/hosts[0]").as<std::string>(), "dashboards.");
  EXPECT_EQ(At(doc, "ingress/tls[0]/hosts[0]").as<std::string>(), "dashboards.");
  EXPECT_EQ(At(doc, "grafana.ini/server/root_url").as<std::string>(), "dashboards.");
  // The auth URL is built from the auth prefix in the same way, with the http scheme.
  EXPECT_EQ(At(doc, "grafana.ini/auth.generic_oauth/auth_url").as<std::string>(), "http://auth./oauth/authorize");
  EXPECT_EQ(p.MonitoringDashboards, "dashboards.");
}

TEST(ValuesCases, DashboardsDrawANewPasswordAtEveryGenerationAndKeepTheClientSecret) {
  ServiceConfigParams p;
  p.Ingress = "*.apps.corp";
  std::set<std::string> passwords;
  std::set<std::string> secrets;
  // Each generation draws a new administrator password and stores it over the previous one, while
  // the client secret is drawn once and reused.
  for (int i = 0; i < 3; ++i) {
    const YAML::Node doc = ParseDocument(Generate("ordan-dashboards", p));
    const std::string password = At(doc, "adminPassword").as<std::string>();
    EXPECT_TRUE(std::regex_match(password, std::regex("[0-9a-f]{16}"))) << password;
    EXPECT_EQ(password, p.MonitoringPass);
    passwords.insert(password);
    secrets.insert(At(doc, "grafana.ini/auth.generic_oauth/client_secret").as<std::string>());
  }
  EXPECT_EQ(passwords.size(), 3u);
  ASSERT_EQ(secrets.size(), 1u);
  EXPECT_EQ(*secrets.begin(), p.GrafanaAuthClientSecret);
  EXPECT_TRUE(std::regex_match(p.GrafanaAuthClientSecret, std::regex("[0-9a-f]{16}")));
}

TEST(ValuesCases, MetricsIdentifierIsDrawnAtEveryGenerationWhenNotSet) {
  ServiceConfigParams p;
  p.RemoteVictoriaMetricsEndpoint = "vm.central:8480";
  p.ClusterName = "edge";
  // With no stored identifier, each generation draws a number and writes it straight into the URL.
  const std::regex url("https://vm\\.central:8480/insert/(0|[1-9][0-9]*)/prometheus/");
  std::set<std::string> ids;
  for (int i = 0; i < 2; ++i) {
    const YAML::Node doc = ParseDocument(Generate("ordan-metrics", p));
    const std::string got = At(doc, "prometheus/prometheusSpec/remoteWrite[0]/url").as<std::string>();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(got, m, url)) << got;
    // Below 2^63: at most 19 digits, and no more than INT64_MAX.
    ASSERT_LE(m[1].str().size(), 19u);
    EXPECT_LE(std::stoull(m[1].str()), 9223372036854775807ULL);
    ids.insert(m[1].str());
    EXPECT_EQ(At(doc, "prometheus/prometheusSpec/externalLabels/cluster").as<std::string>(), "edge");
  }
  EXPECT_EQ(ids.size(), 2u);
  // The drawn identifier is never written back, which is why two runs on the same record give
  // different identifiers.
  EXPECT_EQ(p.MonitoringID, "");  // never stored
}

TEST(ValuesCases, WithoutParamsEachGeneratorFailsWithItsText) {
  const std::pair<const char*, const char*> cases[] = {
      {"ordan-cd", "invalid params"},           {"ordan-networking", "invalid params"},
      {"ordan-log-operator", "invalid params"}, {"ordan-dashboards", "invalid params"},
      {"ordan-ingress-controller", "invalid params"}, {"ordan-metrics", "service params is nil"},
      {"ordan-services", "invalid params"},     {"ordan-update", "invalid params"},
      {"ordan-scanner", "invalid params"},      {"ordan-backend", "invalid params"},
      {"ordan-frontend", "invalid params"},     {"ordan-logs", "incorrect params"},
      {"ordan-logs-dashboards", "incorrect params"}, {"ordan-monitoring", "invalid params"},
  };
  // Most generators report invalid params for a null record, but three use their own texts, so the
  // table pins each one.
  for (const auto& [service, text] : cases) {
    auto generate = systemservices::values::Find(service);
    ASSERT_NE(generate, nullptr) << service;
    auto got = generate(nullptr);
    ASSERT_FALSE(got.ok()) << service;
    EXPECT_EQ(got.error().message(), text) << service;
  }
  // The latest backend layout is also called directly, to check its null handling apart from Find.
  auto latest = systemservices::lib::mgmt::backend::generateValuesLatest(nullptr);
  ASSERT_FALSE(latest.ok());
  EXPECT_EQ(latest.error().message(), "invalid params");
}

TEST(ValuesCases, UpdateFailsOnARegistryThatIsNotAnAddress) {
  const std::pair<std::string, std::string> cases[] = {
      {"mirror.local:abc", "parse \"https://mirror.local:abc\": invalid port \":abc\" after host"},
      {"mirror local", "parse \"https://mirror local\": invalid character \" \" in host name"},
      {"[fd00::1:5000", "parse \"https://[fd00::1:5000\": missing ']' in host"},
      {"[fd00::1]x", "parse \"https://[fd00::1]x\": invalid port \"x\" after host"},
      {"mirror%41.local", "parse \"https://mirror%41.local\": invalid URL escape \"%41\""},
      {"mirror\n.local", "parse \"https://mirror\\n.local\": invalid control character in URL"},
      {"{mirror}", "parse \"https://{mirror}\": invalid character \"{\" in host name"},
  };
  // The registry is parsed as an https URL. On failure the outer message adds the registry text,
  // and cause() returns the parser's own message unchanged.
  for (const auto& [registry, cause] : cases) {
    ServiceConfigParams p;
    p.SystemRegistry = registry;
    auto got = systemservices::values::Find("ordan-update")(&p);
    ASSERT_FALSE(got.ok()) << registry;
    EXPECT_EQ(got.error().message(), "failed to parse registry URL " + registry + " : " + cause);
    EXPECT_EQ(got.error().cause().message(), cause);
  }
}

TEST(ValuesCases, HostNamesWrittenBackOnlyWhereTheServiceHasThem) {
  struct WriteBack {
    const char* service;
    std::string ServiceConfigParams::*field;
    const char* withIngress;
    const char* without;
  } cases[] = {
      {"ordan-dashboards", &ServiceConfigParams::MonitoringDashboards, "dashboards.apps.corp", "dashboards."},
      {"ordan-backend", &ServiceConfigParams::BackendURI, "back.apps.corp", "back."},
      {"ordan-backend", &ServiceConfigParams::AuthURI, "auth.apps.corp", "auth."},
      {"ordan-frontend", &ServiceConfigParams::FrontendURI, "front.apps.corp", "front."},
      {"ordan-logs", &ServiceConfigParams::OpensearchURI, "opensearch.apps.corp", ""},
      {"ordan-logs-dashboards", &ServiceConfigParams::OpensearchDashboardURI, "opensearch-dashboards.apps.corp", ""},
      {"ordan-monitoring", &ServiceConfigParams::VictoriaMetricsInsertURI, "vminsert.apps.corp", ""},
  };
  // Generators write their public host names back into the record. Without a domain the
  // dashboards, backend and frontend fields still get the prefix and a dot, while the other three
  // stay empty.
  for (const auto& c : cases) {
    ServiceConfigParams with;
    with.Ingress = "*.apps.corp";
    Generate(c.service, with);
    EXPECT_EQ(with.*c.field, c.withIngress) << c.service;
    ServiceConfigParams without;
    Generate(c.service, without);
    EXPECT_EQ(without.*c.field, c.without) << c.service;
  }
}

// One run hands every service the same generated secrets, whichever comes first.
TEST(ValuesCases, BackendAndTheDashboardsShareTheSecretsOfTheRun) {
  // Both orders are run because whichever generator comes first draws the shared client secrets
  // into the record, and the later ones reuse them.
  for (bool backendFirst : {true, false}) {
    SCOPED_TRACE(backendFirst ? "backend first" : "dashboards first");
    ServiceConfigParams p;
    p.SetClusterTypePlatform();
    p.Ingress = "*.apps.corp";
    std::string backendText, dashboardsText, logsText;
    if (backendFirst) backendText = Generate("ordan-backend", p);
    dashboardsText = Generate("ordan-dashboards", p);
    logsText = Generate("ordan-logs-dashboards", p);
    if (!backendFirst) backendText = Generate("ordan-backend", p);
    const YAML::Node backend = ParseDocument(backendText);
    const YAML::Node dashboards = ParseDocument(dashboardsText);
    const YAML::Node logs = ParseDocument(logsText);

    // The dashboards client secret has the same value in the backend's values and in the
    // dashboards' own values, while the backend's own client secret is a different value.
    const std::string grafana = At(backend, "DASHBOARDS_CLIENT_SECRET").as<std::string>();
    EXPECT_TRUE(std::regex_match(grafana, std::regex("[0-9a-f]{16}"))) << grafana;
    EXPECT_EQ(At(dashboards, "grafana.ini/auth.generic_oauth/client_secret").as<std::string>(), grafana);
    EXPECT_EQ(At(logs, "OPENSEARCH_CLIENT_SECRET").as<std::string>(),
              At(backend, "OPENSEARCH_CLIENT_SECRET").as<std::string>());
    EXPECT_NE(At(backend, "BACKEND_CLIENT_SECRET").as<std::string>(), grafana);
    // The administrator password the install flow prints is the one in the values.
    auto admin = p.GetAdminPassword();
    ASSERT_TRUE(admin.ok());
    EXPECT_EQ(At(backend, "static_password").as<std::string>(), *admin);
    // 256 is the length the params record draws for the JWT key.
    EXPECT_EQ(At(backend, "jwt_key").as<std::string>().size(), 256u);
    // The dashboards' own administrator password is not the platform's.
    EXPECT_NE(At(dashboards, "adminPassword").as<std::string>(), *admin);
  }
}

TEST(ValuesFind, GeneratorsExactlyForTheServicesWithTheirOwnValues) {
  std::set<std::string> base;
  for (const auto& row : systemservices::base::Catalogue()) {
    // A generator exists exactly for the catalogue rows marked OwnValues, and the names of those
    // rows must equal the fixture's base list.
    EXPECT_EQ(systemservices::values::Find(row.Name) != nullptr, row.OwnValues) << row.Name;
    if (row.OwnValues) base.insert(row.Name);
  }
  EXPECT_EQ(base, std::set<std::string>(kBaseServices.begin(), kBaseServices.end()));
  for (const auto& name : kMgmtServices) EXPECT_NE(systemservices::values::Find(name), nullptr) << name;
  // Look-up needs the exact name: other case, a trailing space or a bare prefix all miss, as do
  // catalogue services without values of their own.
  for (const char* name : {"ordan-backend-crds", "ordan-capi", "ordan-monitoring-operator", "ordan-metacni",
                           "ordan-sriov-crds", "", "ORDAN-CD", "ordan-cd ", "ordan"}) {
    EXPECT_EQ(systemservices::values::Find(name), nullptr) << name;
  }
  // The backend's generator is the latest layout.
  ServiceConfigParams a = PlatformParams(), b = PlatformParams();
  auto viaFind = systemservices::values::Find("ordan-backend")(&a);
  auto latest = systemservices::lib::mgmt::backend::generateValuesLatest(&b);
  ASSERT_TRUE(viaFind.ok() && latest.ok());
  EXPECT_EQ(*viaFind, *latest);
}

}  // namespace
}  // namespace values_test
