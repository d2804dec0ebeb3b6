// The client layer against the in-memory API server.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "k8s/client.h"
#include "k8s/errors.h"
#include "lab/fakeapi/fake_api_server.h"

namespace {

using nlohmann::json;
using util::Context;

k8s::ListOptions Sel(const std::string& selector) {
  k8s::ListOptions o;
  o.LabelSelector = selector;
  return o;
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = fakeapi::FakeApiServer::Start();
    ASSERT_TRUE(s.ok()) << s.error().message();
    server = std::move(*s);
    client = server->Admin();
  }
  static json ConfigMap(const std::string& name, json labels = json::object()) {
    return {{"apiVersion", "v1"},
            {"kind", "ConfigMap"},
            {"metadata", {{"name", name}, {"namespace", "default"}, {"labels", labels}}},
            {"data", {{"k", "v"}}}};
  }
  std::unique_ptr<fakeapi::FakeApiServer> server;
  k8s::ClientPtr client;
  Context ctx;
};

TEST_F(ClientTest, CrudAndServerReasons) {
  auto cms = client->ConfigMaps("default");
  auto created = cms.Create(ctx, ConfigMap("a"));
  ASSERT_TRUE(created.ok()) << created.error().message();
  EXPECT_FALSE((*created)["metadata"]["resourceVersion"].get<std::string>().empty());

  auto again = cms.Create(ctx, ConfigMap("a"));
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(k8s::IsAlreadyExists(again.error()));
  EXPECT_EQ(again.error().message(), "configmaps \"a\" already exists");

  auto missing = cms.Get(ctx, "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(k8s::IsNotFound(missing.error()));
  EXPECT_FALSE(k8s::IsAlreadyExists(missing.error()));

  json stale = *created;
  json fresh = *created;
  fresh["data"]["k"] = "v2";
  auto updated = cms.Update(ctx, fresh);
  ASSERT_TRUE(updated.ok()) << updated.error().message();
  stale["data"]["k"] = "v3";
  auto conflict = cms.Update(ctx, stale);
  ASSERT_FALSE(conflict.ok());
  EXPECT_TRUE(k8s::IsConflict(conflict.error()));

  auto patched = cms.Patch(ctx, "a", k8s::PatchType::Merge, R"({"data":{"p":"q"}})");
  ASSERT_TRUE(patched.ok()) << patched.error().message();
  auto got = cms.Get(ctx, "a");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ((*got)["data"], json({{"k", "v2"}, {"p", "q"}}));

  ASSERT_FALSE(cms.Delete(ctx, "a"));
  EXPECT_TRUE(k8s::IsNotFound(cms.Delete(ctx, "a")));
}

TEST_F(ClientTest, ListWithLabelSelectors) {
  ASSERT_TRUE(client->ConfigMaps("default").Create(ctx, ConfigMap("one", {{"app", "x"}, {"tier", ""}})).ok());
  ASSERT_TRUE(client->ConfigMaps("default").Create(ctx, ConfigMap("two", {{"app", "y"}})).ok());
  ASSERT_TRUE(client->ConfigMaps("default").Create(ctx, ConfigMap("three")).ok());
  struct Case {
    std::string selector;
    std::vector<std::string> names;
  } cases[] = {
      {"", {"one", "three", "two"}},
      {"app=x", {"one"}},
      {"app!=x", {"three", "two"}},
      {"app", {"one", "two"}},
      {"!app", {"three"}},
      {"tier=", {"one"}},
      {"app in (x,y)", {"one", "two"}},
  };
  for (const auto& c : cases) {
    auto list = client->ConfigMaps("default").List(ctx, Sel(c.selector));
    ASSERT_TRUE(list.ok()) << list.error().message();
    std::vector<std::string> names;
    for (const auto& item : (*list)["items"]) names.push_back(item["metadata"]["name"]);
    EXPECT_EQ(names, c.names) << c.selector;
  }
}

TEST_F(ClientTest, ControllerStyleCallsUseTheScheme) {
  json osc = {{"apiVersion", "ops.ordan.example/v1beta1"},
              {"kind", "OrdanServiceConfig"},
              {"metadata", {{"name", "ordan-networking"}}},
              {"spec", {{"mode", "auto"}, {"chart", "ordan-networking"}}}};
  auto created = client->CreateObject(ctx, osc);
  ASSERT_TRUE(created.ok()) << created.error().message();
  auto got = client->GetObject(ctx, "ops.ordan.example/v1beta1", "OrdanServiceConfig", "", "ordan-networking");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ((*got)["spec"]["mode"], "auto");
  EXPECT_FALSE((*got)["metadata"].contains("namespace"));

  auto unknown = client->CreateObject(ctx, {{"apiVersion", "v9"}, {"kind", "Thing"}, {"metadata", {{"name", "x"}}}});
  ASSERT_FALSE(unknown.ok());
  EXPECT_NE(unknown.error().message().find("Thing"), std::string::npos);
}

TEST_F(ClientTest, DryRunClientLeavesServerUnchanged) {
  ASSERT_TRUE(client->ConfigMaps("default").Create(ctx, ConfigMap("keep")).ok());
  auto dry = client->WithDryRun();
  ASSERT_TRUE(dry->IsDryRun());
  auto created = dry->ConfigMaps("default").Create(ctx, ConfigMap("ghost"));
  ASSERT_TRUE(created.ok()) << created.error().message();
  EXPECT_EQ((*created)["metadata"]["name"], "ghost");
  auto keep = client->ConfigMaps("default").Get(ctx, "keep");
  ASSERT_TRUE(keep.ok());
  json changed = *keep;
  changed["data"]["k"] = "changed";
  ASSERT_TRUE(dry->ConfigMaps("default").Update(ctx, changed).ok());
  ASSERT_FALSE(dry->ConfigMaps("default").Delete(ctx, "keep"));

  EXPECT_TRUE(k8s::IsNotFound(client->ConfigMaps("default").Get(ctx, "ghost").error()));
  auto after = client->ConfigMaps("default").Get(ctx, "keep");
  ASSERT_TRUE(after.ok());
  EXPECT_EQ((*after)["data"]["k"], "v");
  EXPECT_EQ((*after)["metadata"]["resourceVersion"], (*keep)["metadata"]["resourceVersion"]);

  auto reqs = server->Requests();
  ASSERT_TRUE(reqs.ok());
  int writes = 0;
  for (const auto& r : *reqs) {
    if (r["method"] == "GET") continue;
    if (r["path"].get<std::string>().rfind("/__fake/", 0) == 0) continue;
    if (r["query"].value("dryRun", "") == "All") ++writes;
  }
  EXPECT_EQ(writes, 3);  // create, update, delete of the dry-run client
}

TEST_F(ClientTest, RequestWithoutClientCertificateIsRefused) {
  k8s::RestConfig cfg = client->Config();
  cfg.CertData.clear();
  cfg.KeyData.clear();
  auto anonymous = k8s::Client::New(cfg);
  ASSERT_TRUE(anonymous.ok());
  auto err = (*anonymous)->Ping(ctx);
  ASSERT_TRUE(err.failed());
  EXPECT_TRUE(k8s::IsConnectionError(err)) << err.message();

  // Another CA's server certificate check fails as well.
  cfg = client->Config();
  cfg.CAData = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
  auto wrongCA = k8s::Client::New(cfg);
  ASSERT_TRUE(wrongCA.ok());
  EXPECT_TRUE((*wrongCA)->Ping(ctx).failed());
  EXPECT_FALSE(client->Ping(ctx));
}

TEST_F(ClientTest, WatchReportsExistingObjectsThenChanges) {
  ASSERT_TRUE(client->ConfigMaps("default").Create(ctx, ConfigMap("old", {{"w", "1"}})).ok());
  ASSERT_TRUE(client->ConfigMaps("default").Create(ctx, ConfigMap("other")).ok());
  auto wctx = ctx.WithTimeout(std::chrono::seconds(10));
  auto w = client->ConfigMaps("default").Watch(wctx, Sel("w=1"));
  ASSERT_TRUE(w.ok()) << w.error().message();
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    (void)client->ConfigMaps("default").Create(ctx, ConfigMap("new", {{"w", "1"}}));
    (void)client->ConfigMaps("default").Create(ctx, ConfigMap("skip"));
    (void)client->ConfigMaps("default").Delete(ctx, "old");
  });
  std::vector<std::string> seen;
  k8s::WatchEvent ev;
  while (seen.size() < 3 && (*w)->Next(ev)) seen.push_back(ev.Type + " " + ev.Object["metadata"]["name"].get<std::string>());
  writer.join();
  EXPECT_EQ(seen, (std::vector<std::string>{"ADDED old", "ADDED new", "DELETED old"}));
}

TEST_F(ClientTest, WatchEndsAtOwnDeadlineNotBefore) {
  auto start = std::chrono::steady_clock::now();
  auto w = client->ConfigMaps("default").Watch(ctx.WithTimeout(std::chrono::milliseconds(1500)));
  ASSERT_TRUE(w.ok()) << w.error().message();
  k8s::WatchEvent ev;
  EXPECT_FALSE((*w)->Next(ev));
  EXPECT_FALSE((*w)->Error()) << (*w)->Error().message();
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(1400));
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(ClientTest, WatchBuffersEventsSplitAcrossChunks) {
  ASSERT_FALSE(server->SetOption("splitEvents", true));
  for (auto name : {"a", "b"}) ASSERT_TRUE(client->ConfigMaps("default").Create(ctx, ConfigMap(name)).ok());
  auto w = client->ConfigMaps("default").Watch(ctx.WithTimeout(std::chrono::seconds(10)));
  ASSERT_TRUE(w.ok()) << w.error().message();
  k8s::WatchEvent ev;
  ASSERT_TRUE((*w)->Next(ev)) << (*w)->Error().message();
  EXPECT_EQ(ev.Object["metadata"]["name"], "a");
  ASSERT_TRUE((*w)->Next(ev)) << (*w)->Error().message();
  EXPECT_EQ(ev.Object["metadata"]["name"], "b");
  EXPECT_EQ(ev.Object["data"]["k"], "v");
}

TEST_F(ClientTest, WatchEndsWhenServerCloses) {
  auto w = client->Nodes().Watch(ctx.WithTimeout(std::chrono::seconds(20)));
  ASSERT_TRUE(w.ok());
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)server->CloseWatches();
  });
  auto start = std::chrono::steady_clock::now();
  k8s::WatchEvent ev;
  EXPECT_FALSE((*w)->Next(ev));
  closer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(ClientTest, PodLogsAndCsrApproval) {
  std::string log = "line 1\nline 2\n";
  ASSERT_TRUE(server->PutObject({{"apiVersion", "v1"}, {"kind", "Pod"},
                                 {"metadata", {{"name", "p"}, {"namespace", "default"}}}}, &log).ok());
  auto got = client->GetPodLogs(ctx, "default", "p");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, log);

  ASSERT_TRUE(server->PutObject({{"apiVersion", "certificates.k8s.io/v1"}, {"kind", "CertificateSigningRequest"},
                                 {"metadata", {{"name", "csr-1"}}},
                                 {"spec", {{"signerName", "kubernetes.io/kubelet-serving"}}}}).ok());
  auto csr = client->CertificateSigningRequests().Get(ctx, "csr-1");
  ASSERT_TRUE(csr.ok());
  (*csr)["status"]["conditions"] = json::array({{{"type", "Approved"}, {"status", "True"}}});
  (*csr)["spec"]["signerName"] = "changed";  // the approval subresource takes only the conditions
  auto approved = client->CertificateSigningRequests().UpdateSubresource(ctx, "approval", *csr);
  ASSERT_TRUE(approved.ok()) << approved.error().message();
  EXPECT_EQ((*approved)["status"]["conditions"][0]["type"], "Approved");
  EXPECT_EQ((*approved)["spec"]["signerName"], "kubernetes.io/kubelet-serving");
}

TEST_F(ClientTest, ServerWarningsDoNotFailRequests) {
  ASSERT_FALSE(server->SetOption("warnings", true));
  testing::internal::CaptureStderr();
  auto list = client->Nodes().List(ctx);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(list.ok()) << list.error().message();
  EXPECT_EQ(err, "");
}

}  // namespace
