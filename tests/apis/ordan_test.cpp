// JSON form of the operator's resources and their typed client.
#include <gtest/gtest.h>

#include "apis/ordan/client.h"
#include "apis/ordan/types.h"
#include "k8s/errors.h"
#include "lab/fakeapi/fake_api_server.h"

namespace {

using apis::ordan::OrdanRepoConfig;
using apis::ordan::OrdanServiceConfig;

// Builds a service config with the system type label, auto mode and a chart named after the
// service, shared by the JSON and client cases.
OrdanServiceConfig Service(const std::string& name) {
  OrdanServiceConfig s;
  s.ObjectMeta.Name = name;
  s.ObjectMeta.Labels[apis::ordan::LabelType] = apis::ordan::LabelTypeSystem;
  s.Spec.Mode = apis::ordan::ModeAuto;
  s.Spec.ChartName = name;
  return s;
}

TEST(OrdanJSON, EmptyOptionalKeysAreLeftOut) {
  OrdanServiceConfig s;
  s.ObjectMeta.Name = "ordan-networking";
  // mode, chart, namespace and reponame are written even when empty. Empty labels, the other empty
  // spec fields and the unset status are left out.
  EXPECT_EQ(apis::ordan::ToJSON(s).dump(),
            R"({"apiVersion":"ops.ordan.example/v1beta1","kind":"OrdanServiceConfig","metadata":{"name":"ordan-networking"},)"
            R"("spec":{"mode":"","chart":"","namespace":"","reponame":""}})");
}

TEST(OrdanJSON, FullServiceInDeclarationOrder) {
  OrdanServiceConfig s = Service("ordan-ingress");
  s.ObjectMeta.Labels[apis::ordan::LabelHidden] = "";
  s.Spec.ChartVersion = "1.2.3";
  s.Spec.Namespace = "ingress";
  s.Spec.RepoName = "ordan";
  s.Spec.Dependency = {"ordan-networking"};
  s.Spec.ExtraArgs = {{"--wait", ""}};
  s.Spec.CustomValues = "a: 1\n";
  s.Spec.Insecure = true;
  s.Spec.IsCritical = true;
  // Labels come out sorted by key, ChartName is written as "chart" and ChartVersion as "version".
  EXPECT_EQ(apis::ordan::ToJSON(s).dump(),
            R"({"apiVersion":"ops.ordan.example/v1beta1","kind":"OrdanServiceConfig","metadata":{"name":"ordan-ingress",)"
            R"("labels":{"osc.ordan.example/hidden":"","osc.ordan.example/type":"system"}},)"
            R"("spec":{"mode":"auto","chart":"ordan-ingress","version":"1.2.3","namespace":"ingress","reponame":"ordan",)"
            R"("dependency":["ordan-networking"],"extraargs":{"--wait":""},"customvalues":"a: 1\n","insecure":true,"iscritical":true}})");
}

TEST(OrdanJSON, RoundTripKeepsStatusAndUnknownMetadata) {
  auto j = nlohmann::json::parse(R"({"apiVersion":"ops.ordan.example/v1beta1","kind":"OrdanServiceConfig",
    "metadata":{"name":"x","resourceVersion":"7","generation":2,"managedFields":[{"manager":"op"}]},
    "spec":{"mode":"absent","chart":"x","namespace":"n","reponame":"r"},
    "status":{"ready":true,"currentmode":"auto","conditions":[{"type":"Ready","status":"True","lastTransitionTime":"2026-01-01T00:00:00Z","reason":"R","message":"M"}]}})");
  auto s = apis::ordan::OrdanServiceConfigFromJSON(j);
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_TRUE(s->Status.Ready);
  EXPECT_EQ(s->Spec.Mode, "absent");
  ASSERT_EQ(s->Status.Conditions.size(), 1u);
  EXPECT_EQ(s->Status.Conditions[0].Reason, "R");
  // Comparing parsed values ignores key order, so this checks that every input key, managedFields
  // and status included, comes back.
  EXPECT_EQ(nlohmann::json::parse(apis::ordan::ToJSON(*s).dump()), j);

  // A top-level array and a mode of the wrong JSON type are both refused.
  EXPECT_FALSE(apis::ordan::OrdanServiceConfigFromJSON(nlohmann::json::array()).ok());
  auto bad = apis::ordan::OrdanServiceConfigFromJSON(nlohmann::json::parse(R"({"spec":{"mode":5}})"));
  EXPECT_FALSE(bad.ok());
}

TEST(OrdanJSON, RepoConfig) {
  OrdanRepoConfig r;
  r.ObjectMeta.Name = "repo";
  EXPECT_EQ(apis::ordan::ToJSON(r).dump(),
            R"({"apiVersion":"ops.ordan.example/v1beta1","kind":"OrdanRepoConfig","metadata":{"name":"repo"},"spec":{"url":""}})");
  r.Spec.Insecure = true;
  r.Spec.Url = "https://r";
  // insecure is written only when true, while url is always written.
  EXPECT_EQ(apis::ordan::ToJSON(r)["spec"].dump(), R"({"url":"https://r","insecure":true})");
  apis::ordan::OrdanServiceConfigList list;
  // An empty service list writes items as [] and has no metadata key.
  EXPECT_EQ(apis::ordan::ToJSON(list).dump(),
            R"({"apiVersion":"ops.ordan.example/v1beta1","kind":"OrdanServiceConfigList","items":[]})");
}

TEST(OrdanClient, ClusterScopedOperationsAndWatch) {
  auto s = fakeapi::FakeApiServer::Start();
  ASSERT_TRUE(s.ok()) << s.error().message();
  auto cs = apis::ordan::NewForConfig((*s)->Admin()->Config());
  ASSERT_TRUE(cs.ok()) << cs.error().message();
  auto oscs = (*cs)->OpsV1beta1().OrdanServiceConfigs();
  util::Context ctx;
  auto created = oscs.Create(ctx, Service("ordan-dns"));
  ASSERT_TRUE(created.ok()) << created.error().message();
  // A second Create under the same name must fail with AlreadyExists.
  EXPECT_TRUE(k8s::IsAlreadyExists(oscs.Create(ctx, Service("ordan-dns")).error()));

  auto got = oscs.Get(ctx, "ordan-dns");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->Spec.ChartName, "ordan-dns");
  EXPECT_TRUE(got->ObjectMeta.Namespace.empty());
  auto reqs = (*s)->Requests();
  ASSERT_TRUE(reqs.ok());
  // The last recorded request path has no namespaces segment, as for a cluster-scoped resource.
  EXPECT_EQ(reqs->back()["path"], "/apis/ops.ordan.example/v1beta1/ordanserviceconfigs/ordan-dns");

  got->Spec.Mode = apis::ordan::ModeAbsent;
  auto updated = oscs.Update(ctx, *got);
  ASSERT_TRUE(updated.ok()) << updated.error().message();
  EXPECT_EQ(updated->Spec.Mode, "absent");

  ASSERT_FALSE((*s)->SetStatus("/apis/ops.ordan.example/v1beta1/ordanserviceconfigs/ordan-dns", {{"ready", true}}));
  // The watch opens after the server-side status change, and its first event already carries
  // ready: true. The timeout bounds how long Next may wait.
  auto w = oscs.Watch(ctx.WithTimeout(std::chrono::seconds(10)));
  ASSERT_TRUE(w.ok()) << w.error().message();
  k8s::WatchEvent ev;
  ASSERT_TRUE((*w)->Next(ev));
  auto seen = apis::ordan::OrdanServiceConfigFromJSON(ev.Object);
  ASSERT_TRUE(seen.ok());
  EXPECT_TRUE(seen->Status.Ready);

  auto list = oscs.List(ctx);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->Items.size(), 1u);
  ASSERT_FALSE(oscs.Delete(ctx, "ordan-dns"));
  // After Delete, Get must report NotFound.
  EXPECT_TRUE(k8s::IsNotFound(oscs.Get(ctx, "ordan-dns").error()));
}

}  // namespace
