// Administrator input that YAML would read as syntax or as another type stays one
// text scalar in every generator that takes input: the document keeps the key tree
// it has with a harmless value, and the value reads back exactly.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "systemservices/values.h"
#include "util/build_settings.h"
#include "util/url_text.h"
#include "values_fixtures.h"
#include "values_support.h"

namespace values_test {
namespace {

using systemservices::params::ServiceConfigParams;

// Each entry is text a YAML reader would take as something other than a plain string: mapping or
// flow syntax, comments, anchors, aliases, tags and directives, YAML 1.1 booleans and nulls,
// integers in several bases, floats, a sexagesimal time, a date, the merge key, edge or embedded
// whitespace and line breaks, block indicators, document markers, and non-ASCII text.
const std::vector<std::string> kHostile = {
    "a:b",      "key: value", "x\"y",     "it's",   "#comment", "a #b",     "line\nfeed", "-lead", "- item",
    "{x: 1}",   "*star",      "&anchor",  "!tag",   "%pct",     "@at",      "`tick",      "[a, b]", "yes",
    "No",       "on",         "null",     "~",      "0b101",    "0x1F",     "0o17",       "1e3",    "6443",
    "-1",       ".5",         ".inf",     "12:30",  "2024-01-02", "<<",     " lead",      "trail ", "tab\there",
    "cr\rlf",   "end\n",      "\nstart",  "|",      ">",        "?",        "---",        "...",    "é: ü",
};

// The ingress domain as the host builders use it: leading '*' and '.' dropped.
std::string Bare(const std::string& s) {
  // Drops every leading '*' or '.' in any mix: "*.apps.x" gives "apps.x", ".5" gives "5", and
  // "..." gives an empty string.
  const size_t start = s.find_first_not_of("*.");
  return start == std::string::npos ? "" : s.substr(start);
}

// One administrator field fed to one generator: set writes the field, and each want entry names a
// document path and builds the exact text expected there from the input.
struct Input {
  const char* service;
  const char* field;
  std::function<void(ServiceConfigParams&, const std::string&)> set;
  // Path in the document and the text expected there for input h.
  std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>> want;
};

// Starts from the platform fixture, so the secrets and the metrics endpoint are preset and only
// the field under test varies.
ServiceConfigParams Base() {
  ServiceConfigParams p = PlatformParams();
  p.ClusterType.clear();  // managed: the log operator sends to a central store
  return p;
}

// Built once on first call and shared by both input tests below.
const std::vector<Input>& Inputs() {
  static const std::vector<Input> inputs = {
      {"ordan-cd", "Ingress", [](auto& p, auto& h) { p.Ingress = h; },
       {{"server/ingress/hosts[0]", [](auto& h) { return "argocd." + Bare(h); }},
        {"server/ingress/tls[0]/hosts[0]", [](auto& h) { return "argocd." + Bare(h); }}}},
      {"ordan-networking", "ControlPlaneEndpoint", [](auto& p, auto& h) { p.ControlPlaneEndpoint = h; },
       {{"k8sServiceHost", [](auto& h) { return util::EndpointHost(h); }}}},
      {"ordan-log-operator", "ClusterName", [](auto& p, auto& h) { p.ClusterName = h; },
       {{"fluentbit/output/opensearch/logstashPrefix", [](auto& h) { return h; }}}},
      {"ordan-log-operator", "OpensearchURI", [](auto& p, auto& h) { p.OpensearchURI = h; },
       {{"fluentbit/output/opensearch/host", [](auto& h) { return h; }}}},
      {"ordan-dashboards", "Ingress", [](auto& p, auto& h) { p.Ingress = h; },
       {{"ingress/hosts[0]", [](auto& h) { return "dashboards." + Bare(h); }},
        {"grafana.ini/server/root_url", [](auto& h) { return "dashboards." + Bare(h); }},
        {"grafana.ini/auth.generic_oauth/token_url", [](auto& h) { return "http://auth." + Bare(h) + "/oauth/token"; }}}},
      {"ordan-ingress-controller", "Ingress", [](auto& p, auto& h) { p.Ingress = h; },
       {{"controller/ordan/commonName", [](auto& h) { return Bare(h); }}}},
      {"ordan-metrics", "RemoteVictoriaMetricsEndpoint", [](auto& p, auto& h) { p.RemoteVictoriaMetricsEndpoint = h; },
       {{"prometheus/prometheusSpec/remoteWrite[0]/url",
         [](auto& h) { return "https://" + util::EscapeURLHost(h) + "/insert/1001/prometheus/"; }}}},
      {"ordan-metrics", "MonitoringID", [](auto& p, auto& h) { p.MonitoringID = h; },
       {{"prometheus/prometheusSpec/remoteWrite[0]/url",
         [](auto& h) {
           // The generator puts RemoteVictoriaMetricsEndpoint into the URL as a host and
           // MonitoringID as a path segment, so each expectation applies the matching escaper to
           // the input and keeps the other part at its fixture value, "vm.central.example:8480" or
           // "1001".
           return "https://vm.central.example:8480/insert/" + util::EscapeURLPathSegment(h) + "/prometheus/";
         }}}},
      {"ordan-metrics", "ClusterName", [](auto& p, auto& h) { p.ClusterName = h; },
       {{"prometheus/prometheusSpec/externalLabels/cluster", [](auto& h) { return h; }}}},
      {"ordan-services", "SystemRegistry", [](auto& p, auto& h) { p.SystemRegistry = h; },
       {{"ordanrepoconfig/registry", [](auto& h) { return h; }}}},
      {"ordan-scanner", "SystemRegistry", [](auto& p, auto& h) { p.SystemRegistry = h; },
       {{"trivy/dbRepository", [](auto& h) { return h + "/trivy-db"; }},
        {"trivy/insecureRegistries/mirrorOrdanRegistry", [](auto& h) { return h; }},
        {"trivy/registry/mirror/registry.ordan.example", [](auto& h) { return h; }}}},
      {"ordan-backend", "SystemRegistry", [](auto& p, auto& h) { p.SystemRegistry = h; },
       {{"registry_endpoint", [](auto& h) { return h; }}}},
      {"ordan-backend", "Ingress", [](auto& p, auto& h) { p.Ingress = h; },
       {{"cookie_domain", [](auto& h) { return Bare(h); }},
        {"backend_ingress_hostname", [](auto& h) { return "back." + Bare(h); }}}},
      {"ordan-frontend", "Ingress", [](auto& p, auto& h) { p.Ingress = h; },
       {{"backend_url_production", [](auto& h) { return "//back." + Bare(h) + "/api/v1"; }},
        {"docs_ingress_hostname", [](auto& h) { return "docs." + Bare(h); }}}},
      {"ordan-logs", "Ingress", [](auto& p, auto& h) { p.Ingress = h; },
       {{"ingress/hosts[0]", [](auto& h) { return "opensearch." + Bare(h); }},
        {"OPENID_HOST", [](auto& h) { return "auth." + Bare(h); }}}},
      {"ordan-logs-dashboards", "Ingress", [](auto& p, auto& h) { p.Ingress = h; },
       {{"ingress/hosts[0]/host", [](auto& h) { return "opensearch-dashboards." + Bare(h); }},
        {"FRONTEND_HOST", [](auto& h) { return "front." + Bare(h); }}}},
      {"ordan-monitoring", "Ingress", [](auto& p, auto& h) { p.Ingress = h; },
       {{"vminsert/ingress/hosts[0]/name", [](auto& h) { return "vminsert." + Bare(h); }},
        {"vminsert/ingress/tls[0]/hosts[0]", [](auto& h) { return "vminsert." + Bare(h); }}}},
  };
  return inputs;
}

// A reference run with the harmless "plain.example" fixes the key tree; every hostile value must
// give the very same tree, kinds included, so a value that turns into a boolean, number, null,
// mapping or extra key fails.
TEST(ValuesHostile, InputStaysOneTextScalarInEveryGenerator) {
  for (const auto& in : Inputs()) {
    auto generate = systemservices::values::Find(in.service);
    ASSERT_NE(generate, nullptr) << in.service;
    // Fresh params for every run, because generators write values back into the record.
    ServiceConfigParams plain = Base();
    in.set(plain, "plain.example");
    auto reference = generate(&plain);
    ASSERT_TRUE(reference.ok()) << in.service << ": " << reference.error().message();
    const auto wantTree = KeyTree(ParseDocument(*reference));
    for (const auto& h : kHostile) {
      SCOPED_TRACE(std::string(in.service) + " " + in.field + " = [" + h + "]");
      ServiceConfigParams p = Base();
      in.set(p, h);
      auto text = generate(&p);
      ASSERT_TRUE(text.ok()) << text.error().message();
      const YAML::Node doc = ParseDocument(*text);
      // The whole document is printed on failure to show how the input was written.
      EXPECT_EQ(KeyTree(doc), wantTree) << *text;
      for (const auto& [path, want] : in.want) {
        const YAML::Node n = At(doc, path);
        // The node must exist and be a scalar before it is read; the text is then compared byte
        // for byte, so trimmed whitespace or a lost line break shows up.
        ASSERT_TRUE(n.IsDefined() && n.IsScalar()) << path << "\n" << *text;
        EXPECT_EQ(n.as<std::string>(), want(h)) << path << "\n" << *text;
      }
    }
  }
}

// The registry read as an address: one host name, or a failure; never a document
// that says something else.
TEST(ValuesHostile, UpdateRegistryIsOneHostOrAFailure) {
  // Each registry, paired with the host the update chart must get from it when read as a URL. A
  // port, path, query or fragment is cut off: "h:80/x: y" gives "h", "null:5000" gives "null" and
  // "a#b" gives "a". YAML-looking hosts such as "yes" pass through unchanged.
  const std::pair<std::string, std::string> hosts[] = {
      {"yes", "yes"},          {"1e3", "1e3"},     {"0b101", "0b101"}, {"-lead", "-lead"},
      {"*star", "*star"},      {"a#b", "a"},       {"it's", "it's"},   {"x\"y", "x\"y"},
      {"h:80/x: y", "h"},      {"null:5000", "null"}, {"a?b: c", "a"},
  };
  for (const auto& [registry, host] : hosts) {
    ServiceConfigParams p;
    p.SystemRegistry = registry;
    auto text = systemservices::values::Find("ordan-update")(&p);
    ASSERT_TRUE(text.ok()) << registry << ": " << text.error().message();
    const YAML::Node doc = ParseDocument(*text);
    // The tree stays fixed whatever the registry, with insecure kept a boolean.
    EXPECT_EQ(KeyTree(doc), (std::vector<std::string>{"ordan/insecure: bool", "ordan/registry: text"})) << *text;
    EXPECT_EQ(At(doc, "ordan/registry").as<std::string>(), host) << *text;
  }
  // Inputs that cannot be parsed as a registry URL must fail rather than produce a document.
  for (const std::string registry : {"key: value", "line\nfeed", "{x: 1}", "[a, b]", "a:b", "`tick", "%pct"}) {
    ServiceConfigParams p;
    p.SystemRegistry = registry;
    auto text = systemservices::values::Find("ordan-update")(&p);
    ASSERT_FALSE(text.ok()) << registry << " gave\n" << *text;
    // rfind from position 0 is a prefix test: the message must start with the fixed text, the
    // registry as given, and " : ".
    EXPECT_EQ(text.error().message().rfind("failed to parse registry URL " + registry + " : ", 0), 0u)
        << text.error().message();
  }
}

// Text that is not UTF-8 cannot be written as YAML: the generator fails, and its
// error carries none of the run's secrets. In a URL such bytes are percent-encoded,
// which leaves nothing YAML could not write.
TEST(ValuesHostile, TextThatIsNotUtf8FailsWithoutLeakingSecrets) {
  // The byte 0xFF never occurs in UTF-8, so "bad\xff" cannot be emitted as a YAML string.
  for (const auto& in : Inputs()) {
    SCOPED_TRACE(std::string(in.service) + " " + in.field);
    ServiceConfigParams p = Base();
    in.set(p, "bad\xff");
    auto text = systemservices::values::Find(in.service)(&p);
    const std::string field = in.field;
    // These two fields reach the document through the URL escapers, which percent-encode the byte,
    // so generation succeeds and the URL holds "bad%FF".
    if (field == "RemoteVictoriaMetricsEndpoint" || field == "MonitoringID") {
      ASSERT_TRUE(text.ok()) << text.error().message();
      const auto url = At(ParseDocument(*text), "prometheus/prometheusSpec/remoteWrite[0]/url").as<std::string>();
      EXPECT_NE(url.find("bad%FF"), std::string::npos) << url;
      continue;
    }
    ASSERT_FALSE(text.ok()) << *text;
    const std::string msg = text.error().message();
    // The backend generator wraps the YAML error in its own prefix; every other generator returns
    // it as is.
    const std::string want = std::string(in.service) == "ordan-backend"
                                 ? "failed to marshal backend config: yaml: text is not valid UTF-8"
                                 : "yaml: text is not valid UTF-8";
    EXPECT_EQ(msg, want);
    // Checked apart from the exact message, so a leaked secret is reported by itself even if the
    // message text changes.
    for (const std::string& secret : {p.OrdanPass, p.JWTKey, p.BackendAuthClientSecret, p.GrafanaAuthClientSecret,
                                      p.OpensearchAuthClientSecret}) {
      EXPECT_EQ(msg.find(secret), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace values_test
