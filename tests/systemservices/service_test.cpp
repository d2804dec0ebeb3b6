// One service: modes, Init, the checks before a resource is written, and the
// resource a catalogue entry becomes.
#include <gtest/gtest.h>

#include "apis/ordan/types.h"
#include "systemservices/catalogue.h"
#include "systemservices/service.h"
#include "systemservices/values.h"
#include "systemservices/values_match.h"
#include "util/build_settings.h"

namespace systemservices {
namespace {

// Builds a service from a config that has only a name and a mode, so Init, Create and Update start
// from defaults.
GenericService Plain(const std::string& mode = ModeAuto) {
  Config c;
  c.Name = "ordan-x";
  c.Mode = mode;
  return GenericService(c);
}

TEST(ServiceMode, SetModeTakesOnlyTheThreeExactModes) {
  struct Case {
    std::string start, set, want;
  } cases[] = {
      {"auto", "absent", "absent"},  {"absent", "auto", "auto"},   {"auto", "manual", "manual"},
      {"absent", "Auto", "absent"},  {"auto", "ABSENT", "auto"},   {"auto", "", "auto"},
      {"absent", " auto", "absent"}, {"auto", "disabled", "auto"}, {"manual", "auto\n", "manual"},
  };
  // SetMode accepts only lowercase auto, absent or manual, exactly as written. Any other spelling,
  // including changed case, added whitespace or empty text, leaves the previous mode and the Mode
  // field untouched.
  for (const auto& c : cases) {
    GenericService s = Plain(c.start);
    s.SetMode(c.set);
    EXPECT_EQ(s.GetMode(), c.want) << c.start << " <- [" << c.set << "]";
    EXPECT_EQ(s.Mode, c.want);
  }
}

TEST(ServiceMode, GetModeReadsAnythingElseAsAbsent) {
  struct Case {
    std::string stored, want;
  } cases[] = {{"auto", "auto"}, {"manual", "manual"}, {"absent", "absent"},
               {"", "absent"},   {"Auto", "absent"},   {"enabled", "absent"}};
  // GetMode never passes unknown text through: an empty or unrecognised stored mode reads as
  // absent.
  for (const auto& c : cases) EXPECT_EQ(Plain(c.stored).GetMode(), c.want) << "[" << c.stored << "]";
}

TEST(ServiceInit, SetsRepositoryAndReleaseButNotTheMode) {
  params::ServiceConfigParams p;
  p.OrdanReleaseVersion = "2.5.2";
  GenericService s = Plain(ModeAbsent);
  // Init succeeds without a client. It copies the repository name and the release version from the
  // params, and it keeps the address of the params record.
  ASSERT_FALSE(s.Init(nullptr, &p));
  EXPECT_EQ(s.GetRepoName(), "ordan");
  EXPECT_EQ(s.GetChartVersion(), "2.5.2");
  EXPECT_EQ(s.GetMode(), "absent");
  EXPECT_EQ(s.Params(), &p);
  // A later Init follows the params it is given.
  p.OrdanReleaseVersion = "2.6.0";
  // Running Init again replaces the chart version with the current value from the params.
  ASSERT_FALSE(s.Init(nullptr, &p));
  EXPECT_EQ(s.GetChartVersion(), "2.6.0");
  // Without params it still succeeds; Create then refuses.
  ASSERT_FALSE(s.Init(nullptr, nullptr));
  EXPECT_EQ(s.GetChartVersion(), "");
  EXPECT_EQ(s.Create(util::Context()), ErrInvalidParams);
  EXPECT_EQ(s.Update(util::Context()), ErrInvalidParams);
}

TEST(ServiceCreate, InsecureExactlyForAnotherRegistryAndNilClientRefused) {
  struct Case {
    std::string registry;
    bool insecure;
  } cases[] = {
      {settings::kDefaultRegistry, false},
      {std::string(settings::kDefaultRegistry) + ":443", true},
      {"mirror.corp:5000", true},
      {"", true},
  };
  // Insecure is preset to the opposite of the expected result, so each check shows that Create and
  // Update recompute it. The flag is false only when the registry equals the default exactly; a
  // port or an empty registry counts as another registry.
  for (const auto& c : cases) {
    params::ServiceConfigParams p;
    p.SystemRegistry = c.registry;
    GenericService s = Plain();
    s.Insecure = !c.insecure;
    ASSERT_FALSE(s.Init(nullptr, &p));
    // The params pass the check, so Create goes on to the client check and fails there; the
    // insecure flag is already set by then.
    util::Error err = s.Create(util::Context());
    EXPECT_EQ(err.message(), "cluster client is nil") << c.registry;
    EXPECT_EQ(s.IsInsecure(), c.insecure) << c.registry;

    s.Insecure = !c.insecure;
    // Update reports a missing client with a different error than Create, but it still recomputes
    // the flag first.
    EXPECT_EQ(s.Update(util::Context()), ErrIncorrectClient) << c.registry;
    EXPECT_EQ(s.IsInsecure(), c.insecure) << c.registry;
  }
}

TEST(ServiceUpdate, ContinuousDeliveryServiceKeepsInsecureAndNeedsNoParamsCheck) {
  params::ServiceConfigParams p;
  p.SystemRegistry = settings::kDefaultRegistry;
  ServiceMap m = base::BuildServiceConfigManager("argocd");
  ServicePtr cd = m.at("ordan-cd");
  ASSERT_FALSE(cd->Init(nullptr, &p));
  // Insecure belongs to the Config part, so setting it through the cast breaks the registry rule
  // on purpose; this service's Update leaves the flag as it is.
  dynamic_cast<Config&>(*cd).Insecure = true;
  EXPECT_EQ(cd->Update(util::Context()), ErrIncorrectClient);
  EXPECT_TRUE(cd->IsInsecure());
  // Create of the same service refreshes it.
  EXPECT_EQ(cd->Create(util::Context()).message(), "cluster client is nil");
  EXPECT_FALSE(cd->IsInsecure());

  ASSERT_FALSE(cd->Init(nullptr, nullptr));
  // This service's Update does not check the params, so null params give some other error, while
  // Create still requires them.
  EXPECT_NE(cd->Update(util::Context()), ErrInvalidParams);
  EXPECT_EQ(cd->Create(util::Context()), ErrInvalidParams);
}

TEST(ServiceValues, GenericIsEmptyAndOwnComesFromTheServicesGenerator) {
  params::ServiceConfigParams p;
  p.ClusterName = "demo";
  p.ControlPlaneNodes = 1;
  p.ControlPlaneEndpoint = "10.0.0.10:6443";
  p.SystemRegistry = settings::kDefaultRegistry;
  p.Ingress = "*.apps.demo.example";
  // Every service of the three catalogues is initialised with the same params. A service with no
  // registered generator must produce empty text; any other service must match what its name's
  // generator gives.
  for (auto* build : {base::BuildServices, mgmt::BuildServices, telco::BuildServices}) {
    for (const auto& [name, svc] : build()) {
      ASSERT_FALSE(svc->Init(nullptr, &p));
      auto got = svc->GenerateValues();
      // The values follow the name's generator, whatever class the catalogue built.
      values::Generator gen = values::Find(name);
      if (!gen) {
        ASSERT_TRUE(got.ok()) << name;
        EXPECT_EQ(*got, "") << name;
        continue;
      }
      EXPECT_TRUE(SameValues(name, got, gen, p)) << name;
    }
  }
}

TEST(ServiceResource, CatalogueEntryBecomesTheResource) {
  Config c;
  c.Name = "ordan-policy-manager";
  c.Description = "Описание";
  c.UIname = "Имя";
  c.Namespace = "kyverno";
  c.Mode = ModeAbsent;
  c.ExtraArgs = {{"--wait", ""}};
  c.Dependency = {"ordan-local-csi", "ordan-cert-manager"};
  c.Hidden = true;
  c.Critical = true;
  c.SingleInstance = true;
  c.RepoName = "ordan";
  c.Insecure = true;
  c.ChartVersion = "2.5.2";
  // Each set field appears in the resource: hidden as an empty label, single-instance as a text
  // annotation, and the custom values text as given. Comparing parsed JSON ignores key order.
  EXPECT_EQ(nlohmann::json::parse(apis::ordan::ToJSON(c.ToOrdanServiceConfig("a: b\n")).dump()),
            nlohmann::json::parse(R"({
      "apiVersion": "ops.ordan.example/v1beta1", "kind": "OrdanServiceConfig",
      "metadata": {"name": "ordan-policy-manager",
        "labels": {"osc.ordan.example/type": "system", "osc.ordan.example/hidden": ""},
        "annotations": {"ordan.example/name": "Имя", "ordan.example/description": "Описание",
                        "ordan.example/single-instance": "true"}},
      "spec": {"mode": "absent", "chart": "ordan-policy-manager", "version": "2.5.2", "namespace": "kyverno",
        "reponame": "ordan", "dependency": ["ordan-local-csi", "ordan-cert-manager"],
        "extraargs": {"--wait": ""}, "customvalues": "a: b\n", "insecure": true, "iscritical": true}})"));

  Config bare;
  bare.Name = "ordan-x";
  // An unset config still writes the type label and the three annotations, with single-instance as
  // the text false. It leaves out version, dependency, extra arguments and the false flags, and
  // the values from GetEmptyValues give no customvalues key.
  EXPECT_EQ(nlohmann::json::parse(apis::ordan::ToJSON(bare.ToOrdanServiceConfig(bare.GetEmptyValues())).dump()),
            nlohmann::json::parse(R"({
      "apiVersion": "ops.ordan.example/v1beta1", "kind": "OrdanServiceConfig",
      "metadata": {"name": "ordan-x", "labels": {"osc.ordan.example/type": "system"},
        "annotations": {"ordan.example/name": "", "ordan.example/description": "",
                        "ordan.example/single-instance": "false"}},
      "spec": {"mode": "", "chart": "ordan-x", "namespace": "", "reponame": ""}})"));
}

}  // namespace
}  // namespace systemservices
