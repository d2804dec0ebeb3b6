// Deployment of the service groups against the in-memory API server: what is sent,
// what the server keeps, what a second run does, and UpdateOSC.
#include <gtest/gtest.h>


#include <nlohmann/json.hpp>

#include "k8s/errors.h"
#include "lab/fakeapi/fake_api_server.h"
#include "lab/lab.h"
#include "systemservices/catalogue.h"
#include "systemservices/services_manager.h"
#include "systemservices/values.h"
#include "systemservices/values_match.h"
#include "util/build_settings.h"
#include "util/text.h"

namespace systemservices {
namespace {

using nlohmann::json;

// Collection path of the cluster-scoped resources. It is used for listing and POST, and with
// "/name" appended for a single object.
const std::string kOscPath = "/apis/ops.ordan.example/v1beta1/ordanserviceconfigs";

// Standalone cluster with one control-plane node on the default registry, so Expected leaves
// "insecure" out. The release version becomes spec.version of every resource.
params::ServiceConfigParams SingleNode() {
  params::ServiceConfigParams p;
  p.SetClusterTypeStandalone();
  p.ClusterName = "demo";
  p.ControlPlaneNodes = 1;
  p.OrdanReleaseVersion = "2.5.2";
  p.ControlPlaneEndpoint = "10.0.0.10:6443";
  p.PodSubnet = "172.16.0.0/16";
  p.ServiceSubnet = "10.96.0.0/12";
  p.Ingress = "*.apps.demo.example";
  p.SystemRegistry = settings::kDefaultRegistry;
  return p;
}

// Each test gets a new fake API server in SetUp, so stores and request logs never carry over
// between tests.
class DeployTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = fakeapi::FakeApiServer::Start();
    // A fatal failure in SetUp skips the test body, so later code can rely on server being set.
    ASSERT_TRUE(s.ok()) << s.error().message();
    server = std::move(*s);
  }

  // The objects the server holds, by name, as the API returns them.
  std::map<std::string, json> Stored() {
    std::map<std::string, json> out;
    // Lists through the admin client with a raw GET. On failure it returns an empty map, so the
    // callers' size checks fail instead of parsing nothing.
    auto r = server->Admin()->DoRaw(ctx, "GET", kOscPath);
    EXPECT_TRUE(r.ok()) << r.error().message();
    if (!r) return out;
    json list = json::parse(*r);
    for (const auto& item : list["items"]) out[item["metadata"]["name"]] = item;
    return out;
  }

  // The API requests seen since the last call (controls of the test left out).
  json TakeRequests() {
    auto r = server->Requests();
    EXPECT_TRUE(r.ok()) << r.error().message();
    // ClearRequests returns an error, and false means success. Tests call this once before the
    // step under test to drop traffic caused by setup.
    EXPECT_FALSE(server->ClearRequests());
    json api = json::array();
    if (!r) return api;
    for (const auto& q : *r) {
      // Paths under "/__fake/" are the test's own calls to the fake server, such as reading
      // requests or setting status, not client traffic.
      if (!util::HasPrefix(q["path"].get<std::string>(), "/__fake/")) api.push_back(q);
    }
    return api;
  }

  std::unique_ptr<fakeapi::FakeApiServer> server;
  util::Context ctx;
};

// What the server must hold for a catalogue row: the wire form of the resource
// plus the metadata the server adds, and nothing else.
json Expected(const ServiceInfo& row, const std::string& mode, const params::ServiceConfigParams& p) {
  // The type label is always "system"; the hidden label is present only for hidden rows and has an
  // empty value.
  json labels = {{"osc.ordan.example/type", "system"}};
  if (row.Hidden) labels["osc.ordan.example/hidden"] = "";
  json spec = {{"mode", mode},
               {"chart", row.Name},
               {"version", p.OrdanReleaseVersion},
               {"namespace", row.Namespace},
               {"reponame", "ordan"}};
  // Optional spec keys appear only when non-empty or true. For ordan-policy-manager this gives
  // three dependencies, extraargs {"--wait": ""} and no iscritical.
  if (!row.Dependency.empty()) spec["dependency"] = row.Dependency;
  if (!row.ExtraArgs.empty()) spec["extraargs"] = row.ExtraArgs;
  // Any registry other than the default marks the resource insecure.
  if (p.SystemRegistry != settings::kDefaultRegistry) spec["insecure"] = true;
  if (row.Critical) spec["iscritical"] = true;
  // The single-instance annotation is the text "true" or "false", not a JSON bool.
  return {{"apiVersion", "ops.ordan.example/v1beta1"},
          {"kind", "OrdanServiceConfig"},
          {"metadata",
           {{"name", row.Name},
            {"labels", labels},
            {"annotations",
             {{"ordan.example/name", row.UIname},
              {"ordan.example/description", row.Description},
              {"ordan.example/single-instance", row.SingleInstance ? "true" : "false"}}}}},
          {"spec", spec}};
}

// The object without the metadata the server fills in and without its values.
json WithoutServerFields(json obj) {
  // Server-filled fields must exist and are then erased, because their values change from run to
  // run.
  for (const char* k : {"uid", "creationTimestamp", "generation", "resourceVersion"}) {
    EXPECT_TRUE(obj["metadata"].contains(k)) << k;
    obj["metadata"].erase(k);
  }
  // customvalues is dropped here because ExpectGroupStored compares it separately, through
  // SameValues.
  obj["spec"].erase("customvalues");
  return obj;
}

// Every row of `rows` is stored exactly as its catalogue entry says, with the values
// of its generator (none without one).
void ExpectGroupStored(const std::vector<ServiceInfo>& rows, const std::map<std::string, json>& stored,
                       const params::ServiceConfigParams& p, const std::map<std::string, std::string>& modes = {}) {
  for (const auto& row : rows) {
    auto it = stored.find(row.Name);
    ASSERT_NE(it, stored.end()) << row.Name;
    const json& obj = it->second;
    // A test can override the expected mode per name after changing modes; other rows keep their
    // catalogue mode.
    std::string mode = modes.count(row.Name) ? modes.at(row.Name) : row.Mode;
    EXPECT_EQ(WithoutServerFields(obj), Expected(row, mode, p)) << row.Name;
    EXPECT_FALSE(obj["metadata"].contains("namespace")) << row.Name;
    EXPECT_FALSE(obj.contains("status")) << row.Name;
    // An empty generator means the row has no values, so the stored spec must lack customvalues.
    // Otherwise the stored text is compared with the generator's output for p.
    values::Generator gen = values::Find(row.Name);
    if (!gen) {
      EXPECT_FALSE(obj["spec"].contains("customvalues")) << row.Name;
      continue;
    }
    std::string got = obj["spec"].value("customvalues", "");
    EXPECT_TRUE(SameValues(row.Name, got, gen, p));
  }
}

TEST_F(DeployTest, BaseGroupIsOneCreatePerServiceWithItsResource) {
  params::ServiceConfigParams p = SingleNode();
  ServicesManager m = ServicesManager::New(server->Admin(), &p);
  // ordan-cd is switched to auto and ordan-backup to absent. ordan-networking has no override
  // below, so its stored mode must equal its catalogue mode.
  ASSERT_FALSE(m.ChangeServiceMode("base", {"ordan-cd"}, {"ordan-backup", "ordan-networking"}));
  TakeRequests();

  util::Error err = m.DeployAllServices(ctx, "base");
  ASSERT_FALSE(err) << err.message();

  json reqs = TakeRequests();
  // Exactly one POST per row and no GETs, so the manager creates without reading first.
  ASSERT_EQ(reqs.size(), 33u) << reqs.dump(1);
  for (const auto& q : reqs) {
    EXPECT_EQ(q["method"], "POST") << q.dump();
    EXPECT_EQ(q["path"], kOscPath) << q.dump();
    EXPECT_EQ(q["query"], json::object()) << q.dump();
  }
  auto stored = Stored();
  EXPECT_EQ(stored.size(), 33u);
  ExpectGroupStored(base::Catalogue(), stored, p, {{"ordan-cd", "auto"}, {"ordan-backup", "absent"}});

  // Hidden only where the catalogue says so; the label has an empty value.
  size_t hidden = 0;
  for (const auto& [name, obj] : stored) hidden += obj["metadata"]["labels"].contains("osc.ordan.example/hidden");
  // 13 of the 33 base rows are hidden.
  EXPECT_EQ(hidden, 13u);
}

TEST_F(DeployTest, PrivateRegistryMarksEveryResourceInsecure) {
  params::ServiceConfigParams p = SingleNode();
  p.SystemRegistry = "mirror.demo.example:5000";
  // Platform type with three control-plane nodes, so the values generators run with other
  // parameters than the single-node case.
  p.SetClusterTypePlatform();
  p.ControlPlaneNodes = 3;
  ServicesManager m = ServicesManager::New(server->Admin(), &p);
  for (const char* g : {"base", "mgmt", "telco", "client"}) {
    util::Error err = m.DeployAllServices(ctx, g);
    ASSERT_FALSE(err) << g << ": " << err.message();
  }
  auto stored = Stored();
  // Only 59 objects, because the client group has no services and deploys nothing.
  EXPECT_EQ(stored.size(), 33u + 22u + 4u);
  ExpectGroupStored(base::Catalogue(), stored, p);
  ExpectGroupStored(mgmt::Catalogue(), stored, p);
  ExpectGroupStored(telco::Catalogue(), stored, p);
  // A registry other than the default makes every resource in every group insecure.
  for (const auto& [name, obj] : stored) EXPECT_EQ(obj["spec"]["insecure"], true) << name;
}

TEST_F(DeployTest, SecondRunCreatesNothingAndSucceeds) {
  params::ServiceConfigParams p = SingleNode();
  ServicesManager first = ServicesManager::New(server->Admin(), &p);
  ASSERT_FALSE(first.DeployAllServices(ctx, "base"));
  auto before = Stored();
  ASSERT_EQ(before.size(), 33u);
  TakeRequests();

  // Another run with other modes and another registry leaves the resources as they are.
  params::ServiceConfigParams q = SingleNode();
  // New version, registry and modes, so any overwrite would show up in the comparison with before.
  q.SystemRegistry = "mirror.demo.example";
  q.OrdanReleaseVersion = "2.6.0";
  ServicesManager second = ServicesManager::New(server->Admin(), &q);
  ASSERT_FALSE(second.ChangeServiceMode("base", {"ordan-cd", "ordan-rollouts"}, {"ordan-backup"}));
  util::Error err = second.DeployAllServices(ctx, "base");
  ASSERT_FALSE(err) << err.message();
  json reqs = TakeRequests();
  // The same 33 POSTs are sent again. The store stays unchanged and the run still succeeds, so an
  // existing resource counts as done and is not replaced.
  EXPECT_EQ(reqs.size(), 33u);
  for (const auto& r : reqs) EXPECT_EQ(r["method"], "POST") << r.dump();
  EXPECT_EQ(Stored(), before);
}

TEST_F(DeployTest, UpdateOSCReplacesExactlyTheFourSpecFields) {
  params::ServiceConfigParams p = SingleNode();
  ServicesManager m = ServicesManager::New(server->Admin(), &p);
  auto svc = m.Service("base", "ordan-policy-manager");
  ASSERT_TRUE(svc.ok()) << svc.error().message();
  ASSERT_FALSE((*svc)->Create(ctx));
  std::string path = kOscPath + "/ordan-policy-manager";
  // Status is set so the test can show that later writes keep it.
  ASSERT_FALSE(server->SetStatus(path, {{"ready", true}, {"currentmode", "auto"}}));
  json before = Stored().at("ordan-policy-manager");
  TakeRequests();

  // Everything in the entry changes; only mode, dependency, extraargs and values may reach the resource.
  Config c = dynamic_cast<Config&>(**svc);
  c.Mode = ModeAbsent;
  c.Dependency = {"ordan-networking"};
  c.ExtraArgs = {{"--atomic", ""}, {"--timeout", "10m"}};
  c.Namespace = "other";
  c.UIname = "другое";
  c.Description = "другое";
  c.ChartVersion = "9.9.9";
  c.RepoName = "elsewhere";
  c.Insecure = true;
  c.Critical = true;
  c.Hidden = true;
  c.SingleInstance = false;
  // UpdateOSC reads the stored object, then writes it back with a PUT, as the two requests below
  // show.
  util::Error err = c.UpdateOSC(ctx, server->Admin(), "replicas: 2\n");
  ASSERT_FALSE(err) << err.message();

  json reqs = TakeRequests();
  ASSERT_EQ(reqs.size(), 2u) << reqs.dump(1);
  EXPECT_EQ(reqs[0]["method"], "GET");
  EXPECT_EQ(reqs[0]["path"], path);
  EXPECT_EQ(reqs[1]["method"], "PUT");
  EXPECT_EQ(reqs[1]["path"], path);

  json after = Stored().at("ordan-policy-manager");
  json want = before;
  want["spec"]["mode"] = "absent";
  want["spec"]["dependency"] = {"ordan-networking"};
  want["spec"]["extraargs"] = {{"--atomic", ""}, {"--timeout", "10m"}};
  want["spec"]["customvalues"] = "replicas: 2\n";
  // The server bumps resourceVersion and generation on the write, so both are taken from the
  // result.
  want["metadata"]["resourceVersion"] = after["metadata"]["resourceVersion"];
  want["metadata"]["generation"] = after["metadata"]["generation"];
  EXPECT_EQ(after, want);
  EXPECT_NE(after["metadata"]["resourceVersion"], before["metadata"]["resourceVersion"]);

  // Emptied lists and values leave their keys out.
  c.Dependency.clear();
  c.ExtraArgs.clear();
  // Empty values and cleared lists remove their keys. Namespace and iscritical keep their stored
  // values even though c changed them.
  ASSERT_FALSE(c.UpdateOSC(ctx, server->Admin(), c.GetEmptyValues()));
  json emptied = Stored().at("ordan-policy-manager")["spec"];
  for (const char* k : {"dependency", "extraargs", "customvalues"}) EXPECT_FALSE(emptied.contains(k)) << k;
  EXPECT_EQ(emptied["namespace"], "kyverno");
  // value() yields null when the key is absent; ordan-policy-manager is not critical, so both
  // sides are null.
  EXPECT_EQ(emptied["iscritical"], before["spec"].value("iscritical", json()));

  // The service's own Update goes the same way.
  (*svc)->SetMode(ModeAuto);
  // Update goes through the same read-then-write, changing the mode and keeping the status that
  // was set earlier.
  ASSERT_FALSE((*svc)->Update(ctx));
  EXPECT_EQ(Stored().at("ordan-policy-manager")["spec"]["mode"], "auto");
  EXPECT_EQ(Stored().at("ordan-policy-manager")["status"], before["status"]);
}

TEST_F(DeployTest, ServerRefusalsAreWrappedWithTheirReason) {
  Config missing;
  missing.Name = "ordan-missing";
  // The object was never created, so the GET fails with NotFound, and the error keeps that reason
  // behind the prefix.
  util::Error err = missing.UpdateOSC(ctx, server->Admin(), "");
  EXPECT_TRUE(k8s::IsNotFound(err)) << err.message();
  EXPECT_TRUE(util::HasPrefix(err.message(), "failed to get Ordan Service Config ordan-missing: ")) << err.message();
  // A null client is reported differently: UpdateOSC returns ErrIncorrectClient, while CreateOSC
  // returns its own message.
  EXPECT_EQ(missing.UpdateOSC(ctx, nullptr, ""), ErrIncorrectClient);
  EXPECT_EQ(missing.CreateOSC(ctx, nullptr, "").message(), "cluster client is nil");

  ASSERT_FALSE(missing.CreateOSC(ctx, server->Admin(), ""));
  // The next write to this path conflicts, so the GET succeeds and the PUT fails with Conflict.
  ASSERT_FALSE(server->ForceConflicts(kOscPath + "/ordan-missing", 1));
  err = missing.UpdateOSC(ctx, server->Admin(), "");
  EXPECT_TRUE(k8s::IsConflict(err)) << err.message();
  EXPECT_TRUE(util::HasPrefix(err.message(), "failed to update Ordan Service Config ordan-missing: ")) << err.message();

  Config unnamed;
  // An empty name is refused by the server as Invalid, leaving nothing between "Config " and ": "
  // in the message.
  err = unnamed.CreateOSC(ctx, server->Admin(), "");
  EXPECT_TRUE(k8s::IsInvalid(err)) << err.message();
  EXPECT_TRUE(util::HasPrefix(err.message(), "failed to create Ordan Service Config : ")) << err.message();
}

TEST_F(DeployTest, KubectlListsTheSameResources) {
  if (!testlab::OnPath("kubectl")) TESTLAB_SKIP("kubectl is not on the PATH (run scripts/setup.sh)");
  params::ServiceConfigParams p = SingleNode();
  // The mirror registry makes every object carry "insecure", so kubectl must decode that field
  // too.
  p.SystemRegistry = "mirror.demo.example:5000";
  ServicesManager m = ServicesManager::New(server->Admin(), &p);
  ASSERT_FALSE(m.DeployAllServices(ctx, "base"));
  auto stored = Stored();
  ASSERT_EQ(stored.size(), 33u);

  std::string listing = server->Dir() + "/listed.json", diag;
  // kubectl uses the admin kubeconfig and writes the JSON list to a file in the server directory.
  // Its output goes to diag for the failure message.
  int status = testlab::RunLocal("kubectl --kubeconfig " + util::ShellQuote(server->AdminKubeconfigPath()) +
                                     " get ordanserviceconfigs -o json >" + util::ShellQuote(listing),
                                 &diag);
  ASSERT_EQ(status, 0) << diag;
  json listed = json::parse(testlab::ReadLocalFile(listing));
  ASSERT_EQ(listed["items"].size(), 33u);
  for (const auto& item : listed["items"]) {
    std::string name = item["metadata"]["name"];
    ASSERT_TRUE(stored.count(name)) << name;
    // Each item kubectl returns must equal the object read over the raw API.
    EXPECT_EQ(item, stored.at(name)) << name;
  }
}

}  // namespace
}  // namespace systemservices
