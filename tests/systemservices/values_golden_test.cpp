// Chart values of two whole clusters, compared with golden files reviewed against
// the services' value layouts, and the key tree of every document checked against
// that layout written out here by hand (every leaf with the kind it reads back as).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "systemservices/values.h"
#include "values_fixtures.h"
#include "values_support.h"

namespace values_test {
namespace {

using systemservices::params::ServiceConfigParams;

// Layouts that are the same on both clusters: each service's leaf paths, with the kind each leaf
// reads back as. The whole vector is compared, so order, count and kind all matter. The same
// insecure flag is expected as text under ordan-services but as bool under ordan-update.
const std::map<std::string, std::vector<std::string>> kCommonTrees = {
    {"ordan-cd",
     {"server/ingress/enabled: bool", "server/ingress/hosts[0]: text", "server/ingress/pathType: text",
      "server/ingress/paths[0]: text", "server/ingress/tls[0]/hosts[0]: text"}},
    {"ordan-networking",
     {"ipam/mode: text", "k8sServiceHost: text", "k8sServicePort: text", "operator/replicas: int",
      "sessionAffinity: text"}},
    {"ordan-ingress-controller",
     {"controller/hostPort/enabled: bool", "controller/ordan/commonName: text",
      "controller/service/nodePorts/http: text", "controller/service/nodePorts/https: text",
      "controller/service/type: text"}},
    {"ordan-services", {"ordanrepoconfig/insecure: text", "ordanrepoconfig/registry: text"}},
    {"ordan-update", {"ordan/insecure: bool", "ordan/registry: text"}},
    {"ordan-backend",
     {"BACKEND_CLIENT_ID: text", "BACKEND_CLIENT_SECRET: text", "DASHBOARDS_CLIENT_ID: text",
      "DASHBOARDS_CLIENT_SECRET: text", "OPENSEARCH_CLIENT_ID: text", "OPENSEARCH_CLIENT_SECRET: text",
      "allow_login_url: text", "auth_ingress_hostname: text", "backend_ingress_hostname: text",
      "cookie_domain: text", "frontend_ingress_hostname: text", "jwt_key: text", "logging_endpoint: text",
      "monitoring_endpoint: text", "registry_endpoint: text", "static_password: text", "tls/enabled: bool"}},
    {"ordan-frontend",
     {"auth_url_production: text", "backend_url_production: text", "dashboard_url_production: text",
      "docs_ingress_hostname: text", "frontend_ingress_hostname: text", "opensearch_url: text",
      "tls/enabled: bool"}},
    {"ordan-logs",
     {"OPENID_HOST: text", "OPENID_PORT: text", "ingress/enabled: bool", "ingress/hosts[0]: text",
      "ingress/tls[0]/hosts[0]: text", "ingress/tls[0]/secretName: text"}},
    {"ordan-logs-dashboards",
     {"FRONTEND_HOST: text", "OPENID_HOST: text", "OPENID_PORT: text", "OPENSEARCH_CLIENT_ID: text",
      "OPENSEARCH_CLIENT_SECRET: text", "ingress/enabled: bool", "ingress/hosts[0]/host: text",
      "ingress/hosts[0]/paths[0]/backend/serviceName: text", "ingress/hosts[0]/paths[0]/backend/servicePort: text",
      "ingress/hosts[0]/paths[0]/path: text", "ingress/tls[0]/hosts[0]: text", "ingress/tls[0]/secretName: text"}},
    {"ordan-monitoring",
     {"vminsert/ingress/enabled: bool", "vminsert/ingress/hosts[0]/name: text", "vminsert/ingress/hosts[0]/path: text",
      "vminsert/ingress/hosts[0]/port: text", "vminsert/ingress/tls[0]/hosts[0]: text",
      "vminsert/ingress/tls[0]/secretName: text"}},
};

const std::vector<std::string> kDashboardsIngress = {"ingress/enabled: bool", "ingress/hosts[0]: text",
                                                     "ingress/tls[0]/hosts[0]: text"};
// The five generic OAuth keys, present on both clusters between the admin keys and root_url.
const std::vector<std::string> kOauth = {
    "grafana.ini/auth.generic_oauth/api_url: text", "grafana.ini/auth.generic_oauth/auth_url: text",
    "grafana.ini/auth.generic_oauth/client_id: text", "grafana.ini/auth.generic_oauth/client_secret: text",
    "grafana.ini/auth.generic_oauth/token_url: text"};

// Joins the parts in the order given; the expected tree is compared element by element, so that
// order is part of the layout.
std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The layout of a service's values on one of the two clusters.
std::vector<std::string> WantTree(const std::string& service, bool platform) {
  // Services in kCommonTrees take the same layout on either cluster, so the flag is not consulted
  // for them.
  if (auto it = kCommonTrees.find(service); it != kCommonTrees.end()) return it->second;
  if (service == "ordan-log-operator") {
    // On the standalone cluster the log operator gets no values: the document is an empty mapping,
    // expected as one entry with an empty path.
    if (!platform) return {": {}"};
    return {"fluentbit/output/opensearch/host: text", "fluentbit/output/opensearch/logstashPrefix: text"};
  }
  if (service == "ordan-dashboards") {
    if (!platform)
      return Concat({{"adminPassword: text", "adminUser: text"}, kOauth, {"grafana.ini/server/root_url: text"},
                     kDashboardsIngress});
    // The platform cluster adds a sign-out redirect between adminUser and the OAuth keys; the rest
    // matches the standalone layout.
    return Concat({{"adminPassword: text", "adminUser: text", "grafana.ini/auth/signout_redirect_url: text"}, kOauth,
                   {"grafana.ini/server/root_url: text"}, kDashboardsIngress});
  }
  if (service == "ordan-metrics") {
    if (!platform) return {"grafana/enabled: bool"};
    // Of the two fixtures, only the platform one sets RemoteVictoriaMetricsEndpoint, and its
    // layout carries a cluster label and one remote write target.
    return {"grafana/enabled: bool", "prometheus/prometheusSpec/externalLabels/cluster: text",
            "prometheus/prometheusSpec/remoteWrite[0]/tlsConfig/insecureSkipVerify: bool",
            "prometheus/prometheusSpec/remoteWrite[0]/url: text"};
  }
  if (service == "ordan-scanner") {
    if (!platform) return {"trivy/dbRepository: text"};
    // The last key's name is built from settings::kDefaultRegistry, so this expectation follows
    // that constant.
    return {"trivy/dbRepository: text", "trivy/dbRepositoryInsecure: bool",
            "trivy/insecureRegistries/mainOrdanRegistry: text", "trivy/insecureRegistries/mirrorOrdanRegistry: text",
            "trivy/registry/mirror/" + std::string(settings::kDefaultRegistry) + ": text"};
  }
  // An unknown service records a failure but still returns an empty layout, so the loop goes on
  // and the tree comparison fails as well.
  ADD_FAILURE() << "no layout for " << service;
  return {};
}

// Generates the services in deployment order on one params record, as a run does.
void CheckCluster(ServiceConfigParams& p, const std::string& dir, const std::vector<std::string>& services) {
  const bool platform = p.GetClusterType() == "platform";
  for (const auto& service : services) {
    SCOPED_TRACE(dir + "/" + service);
    auto generate = systemservices::values::Find(service);
    // A failed ASSERT returns from CheckCluster only, skipping the remaining services of this
    // call.
    ASSERT_NE(generate, nullptr);
    // Each generator gets the same params record, so values it writes back stay in p for later
    // services and for the tests' final checks.
    auto text = generate(&p);
    ASSERT_TRUE(text.ok()) << text.error().message();
    std::string password;
    // The dashboards password is drawn at every generation, so it cannot be fixed in a golden
    // file; for ordan-dashboards the password reported here must match p.MonitoringPass.
    ExpectGolden(dir + "/" + service + ".yaml", *text, &password);
    if (service == "ordan-dashboards") {
      EXPECT_EQ(password, p.MonitoringPass);
    }
    YAML::Node doc = ParseDocument(*text);
    // Checks the layout apart from the golden bytes, then that every mapping's keys are in order;
    // an empty string means no mapping is out of order.
    EXPECT_EQ(KeyTree(doc), WantTree(service, platform));
    EXPECT_EQ(FirstUnsortedMapping(doc), "");
  }
}

// Only the base services run; the preset Grafana secret must come back unchanged after generation.
TEST(ValuesGolden, SingleNodeStandaloneOnDefaultRegistry) {
  ServiceConfigParams p = StandaloneParams();
  CheckCluster(p, "standalone", kBaseServices);
  // Derived from Ingress with its leading "*." dropped: "*.apps.ip-192-168-1-20.nip.ordan.example"
  // gives "dashboards.apps.ip-192-168-1-20.nip.ordan.example".
  EXPECT_EQ(p.MonitoringDashboards, "dashboards.apps.ip-192-168-1-20.nip.ordan.example");
  EXPECT_EQ(p.GrafanaAuthClientSecret, "3c05fcd4f361400c");
}

// The management services run after the base ones on the same record, as in a deployment, so they
// see whatever the base generators wrote into p.
TEST(ValuesGolden, HighlyAvailableManagementClusterOnPrivateRegistry) {
  ServiceConfigParams p = PlatformParams();
  CheckCluster(p, "platform", kBaseServices);
  CheckCluster(p, "platform", kMgmtServices);
  // Host names written back for the install flow's final messages.
  EXPECT_EQ(p.MonitoringDashboards, "dashboards.apps.prod.example");
  // Each host is a fixed prefix on the bare domain "apps.prod.example", for example "back." for
  // the backend.
  EXPECT_EQ(p.BackendURI, "back.apps.prod.example");
  EXPECT_EQ(p.AuthURI, "auth.apps.prod.example");
  EXPECT_EQ(p.FrontendURI, "front.apps.prod.example");
  EXPECT_EQ(p.OpensearchURI, "opensearch.apps.prod.example");
  EXPECT_EQ(p.OpensearchDashboardURI, "opensearch-dashboards.apps.prod.example");
  EXPECT_EQ(p.VictoriaMetricsInsertURI, "vminsert.apps.prod.example");
  EXPECT_EQ(p.MonitoringID, "1001");
}

}  // namespace
}  // namespace values_test
