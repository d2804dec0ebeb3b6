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

// Builds ListOptions with only a label selector set. An empty selector is passed through as it is,
// and the first list case expects it to match every map.
k8s::ListOptions Sel(const std::string& selector) {
  k8s::ListOptions o;
  o.LabelSelector = selector;
  return o;
}

// Each test gets a fresh fake API server and its admin client, so objects, request logs,
// throttling and server options never carry over from one test to the next.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = fakeapi::FakeApiServer::Start();
    // A fatal assertion in SetUp makes gtest skip the test body, so no test ever uses a null
    // server or client.
    ASSERT_TRUE(s.ok()) << s.error().message();
    server = std::move(*s);
    // This is the admin identity; tests that need another identity build their own client from a
    // changed config or from a kubeconfig the server hands out.
    client = server->Admin();
  }
  // Every map lands in "default" with data {"k":"v"}, and later checks rely on that value: the
  // dry-run test expects "v" unchanged and the split-chunk test checks data.k. Labels default to
  // an empty object, so metadata.labels is always present.
  static json ConfigMap(const std::string& name, json labels = json::object()) {
    return {{"apiVersion", "v1"},
            {"kind", "ConfigMap"},
            {"metadata", {{"name", name}, {"namespace", "default"}, {"labels", labels}}},
            {"data", {{"k", "v"}}}};
  }
  // A client for a kubeconfig the server handed out.
  static k8s::ClientPtr ClientFor(const util::Expected<std::string>& kubeconfig) {
    // Any failure along the chain yields null: the kubeconfig not handed out, a config that does
    // not parse, or a client that cannot be built. Callers catch that with ASSERT_TRUE on the
    // pointer.
    if (!kubeconfig) return nullptr;
    auto cfg = k8s::RestConfigFromKubeconfig(*kubeconfig);
    if (!cfg) return nullptr;
    auto c = k8s::Client::New(*cfg);
    return c ? *c : nullptr;
  }
  std::unique_ptr<fakeapi::FakeApiServer> server;
  k8s::ClientPtr client;
  // A default Context with no deadline; tests that need a bound derive one with WithTimeout.
  Context ctx;
};

// The steps depend on their order. The second create needs the first one, and the stale update
// fails only because the fresh update has already moved the server's resourceVersion on.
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

  // Both copies carry the resourceVersion returned by the create. Once the fresh update succeeds,
  // the stale copy's version is out of date, so its update is refused as a conflict instead of
  // overwriting v2 with v3.
  json stale = *created;
  json fresh = *created;
  fresh["data"]["k"] = "v2";
  auto updated = cms.Update(ctx, fresh);
  ASSERT_TRUE(updated.ok()) << updated.error().message();
  stale["data"]["k"] = "v3";
  auto conflict = cms.Update(ctx, stale);
  ASSERT_FALSE(conflict.ok());
  EXPECT_TRUE(k8s::IsConflict(conflict.error()));

  // A merge patch adds key p and keeps k. The expected data {k: v2, p: q} shows that the fresh
  // update survived and the refused stale value v3 never landed.
  auto patched = cms.Patch(ctx, "a", k8s::PatchType::Merge, R"({"data":{"p":"q"}})");
  ASSERT_TRUE(patched.ok()) << patched.error().message();
  auto got = cms.Get(ctx, "a");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ((*got)["data"], json({{"k", "v2"}, {"p", "q"}}));

  // Delete returns an error value that is falsy on success; deleting the same name a second time
  // reports not found.
  ASSERT_FALSE(cms.Delete(ctx, "a"));
  EXPECT_TRUE(k8s::IsNotFound(cms.Delete(ctx, "a")));
}

TEST_F(ClientTest, ListWithLabelSelectors) {
  ASSERT_TRUE(client->ConfigMaps("default").Create(ctx, ConfigMap("one", {{"app", "x"}, {"tier", ""}})).ok());
  ASSERT_TRUE(client->ConfigMaps("default").Create(ctx, ConfigMap("two", {{"app", "y"}})).ok());
  ASSERT_TRUE(client->ConfigMaps("default").Create(ctx, ConfigMap("three")).ok());
  // Objects: "one" has app=x and tier with an empty value, "two" has app=y, "three" has no labels.
  // "app!=x" also matches "three", because a missing label counts as not equal. "tier=" matches
  // only "one", whose label exists with an empty value. Expected names are alphabetical, not in
  // creation order.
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
    // Each JSON name converts implicitly to std::string.
    for (const auto& item : (*list)["items"]) names.push_back(item["metadata"]["name"]);
    EXPECT_EQ(names, c.names) << c.selector;
  }
}

// CreateObject and GetObject resolve the resource from apiVersion and kind. The kind here is
// cluster-scoped: the Get passes an empty namespace, and the stored object has no
// metadata.namespace.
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

  // A kind the client cannot resolve fails the create, and the error text must contain the kind's
  // name.
  auto unknown = client->CreateObject(ctx, {{"apiVersion", "v9"}, {"kind", "Thing"}, {"metadata", {{"name", "x"}}}});
  ASSERT_FALSE(unknown.ok());
  EXPECT_NE(unknown.error().message().find("Thing"), std::string::npos);
}

TEST_F(ClientTest, DryRunClientLeavesServerUnchanged) {
  ASSERT_TRUE(client->ConfigMaps("default").Create(ctx, ConfigMap("keep")).ok());
  // WithDryRun returns a separate client; the original one keeps making real writes.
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
  // A dry-run delete also reports success with a falsy error.
  ASSERT_FALSE(dry->ConfigMaps("default").Delete(ctx, "keep"));

  EXPECT_TRUE(k8s::IsNotFound(client->ConfigMaps("default").Get(ctx, "ghost").error()));
  auto after = client->ConfigMaps("default").Get(ctx, "keep");
  ASSERT_TRUE(after.ok());
  EXPECT_EQ((*after)["data"]["k"], "v");
  // An unchanged resourceVersion shows the dry-run update stored nothing at all.
  EXPECT_EQ((*after)["metadata"]["resourceVersion"], (*keep)["metadata"]["resourceVersion"]);

  // GETs and paths beginning with /__fake/ are skipped, and the rest count only if they carry
  // dryRun=All. The admin's real create of "keep" has no dryRun, which leaves exactly the dry
  // create, update and delete: 3.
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

TEST_F(ClientTest, AuthenticationAndAuthorizationAsARealServer) {
  // Without a client certificate the request is anonymous: /version only.
  k8s::RestConfig cfg = client->Config();
  // Clearing the certificate and key removes the client's identity while keeping the CA, so the
  // server is still verified.
  cfg.CertData.clear();
  cfg.KeyData.clear();
  auto anonymous = k8s::Client::New(cfg);
  ASSERT_TRUE(anonymous.ok());
  // Ping returns an error value that is falsy on success; anonymous requests still reach /version.
  EXPECT_FALSE((*anonymous)->Ping(ctx));
  // The exact message follows the server's forbidden format: user, verb, resource, API group and
  // scope.
  auto denied = (*anonymous)->Nodes().List(ctx).error();
  EXPECT_TRUE(k8s::IsForbidden(denied)) << denied.message();
  EXPECT_EQ(denied.message(),
            "nodes is forbidden: User \"system:anonymous\" cannot list resource \"nodes\" in API group \"\" at the "
            "cluster scope");

  // A certificate of another CA is not authenticated.
  auto foreign = ClientFor(server->ForeignKubeconfig("mallory"));
  ASSERT_TRUE(foreign);
  auto unauthorized = foreign->Ping(ctx);
  EXPECT_TRUE(k8s::IsUnauthorized(unauthorized)) << unauthorized.message();

  // A user of the cluster's CA may do what a cluster role binding grants.
  auto user = ClientFor(server->UserKubeconfig("ordan"));
  ASSERT_TRUE(user);
  EXPECT_FALSE(user->Ping(ctx));
  auto refused = user->ConfigMaps("default").Create(ctx, ConfigMap("x"));
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(k8s::IsForbidden(refused.error()));
  EXPECT_EQ(refused.error().message(),
            "configmaps is forbidden: User \"ordan\" cannot create resource \"configmaps\" in API group \"\" in the "
            "namespace \"default\"");
  // Binding a cluster role to the user, with a falsy result on success, turns the same create from
  // forbidden into allowed.
  ASSERT_FALSE(server->BindClusterRole("ordan"));
  EXPECT_TRUE(user->ConfigMaps("default").Create(ctx, ConfigMap("x")).ok());

  // A server certificate that the configured CA does not verify: no answer at all.
  cfg = client->Config();
  // The client is still built from a CA block that does not verify the server. The failure appears
  // only on the first request, as a connection error.
  cfg.CAData = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
  auto wrongCA = k8s::Client::New(cfg);
  ASSERT_TRUE(wrongCA.ok());
  EXPECT_TRUE(k8s::IsConnectionError((*wrongCA)->Ping(ctx)));
}

TEST_F(ClientTest, ListItemsCarryTheirTypeThoughTheServerLeavesItOut) {
  ASSERT_TRUE(client->ConfigMaps("default").Create(ctx, ConfigMap("a")).ok());
  // A raw GET shows the server's list items lack kind and apiVersion, so ListObjects must fill
  // them in from the apiVersion and kind it was asked for.
  auto raw = client->DoRaw(ctx, "GET", "/api/v1/namespaces/default/configmaps");
  ASSERT_TRUE(raw.ok()) << raw.error().message();
  json rawItems = json::parse(*raw)["items"];
  ASSERT_EQ(rawItems.size(), 1u);
  EXPECT_FALSE(rawItems[0].contains("kind"));
  EXPECT_FALSE(rawItems[0].contains("apiVersion"));

  struct Case {
    std::string apiVersion, kind;
  } cases[] = {{"v1", "ConfigMap"}, {"v1", "Namespace"}};
  for (const auto& c : cases) {
    // ConfigMaps are listed in "default", where one was just created. Namespace is cluster-scoped,
    // so it is listed with an empty namespace and must still return at least one item.
    auto list = client->ListObjects(ctx, c.apiVersion, c.kind, c.kind == "ConfigMap" ? "default" : "");
    ASSERT_TRUE(list.ok()) << list.error().message();
    ASSERT_FALSE((*list)["items"].empty()) << c.kind;
    for (const auto& item : (*list)["items"]) {
      EXPECT_EQ(item["apiVersion"], c.apiVersion);
      EXPECT_EQ(item["kind"], c.kind);
    }
  }
}

TEST_F(ClientTest, NamespacedWritesGoToANamespaceThatExists) {
  // A client for all namespaces writes into the object's namespace.
  auto anywhere = client->Resource(k8s::resources::ConfigMaps);
  json placed = ConfigMap("placed");
  placed["metadata"]["namespace"] = "kube-system";
  auto created = anywhere.Create(ctx, placed);
  ASSERT_TRUE(created.ok()) << created.error().message();
  EXPECT_EQ((*created)["metadata"]["namespace"], "kube-system");
  placed["data"]["k"] = "v2";
  ASSERT_TRUE(anywhere.Update(ctx, placed).ok());

  json nowhere = ConfigMap("nowhere");
  nowhere["metadata"].erase("namespace");
  // With no namespace in the object there is nowhere to write, so create fails with a message
  // naming the kind and the object.
  auto none = anywhere.Create(ctx, nowhere);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "не задано пространство имён объекта ConfigMap \"nowhere\"");

  json lost = ConfigMap("lost");
  lost["metadata"]["namespace"] = "nope";
  // The namespace "nope" does not exist, and the error is about the namespace, not about the map.
  auto missing = client->CreateObject(ctx, lost);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(k8s::IsNotFound(missing.error()));
  EXPECT_EQ(missing.error().message(), "namespaces \"nope\" not found");

  // The server takes no namespaced create on the path of all namespaces.
  auto raw = client->DoRaw(ctx, "POST", "/api/v1/configmaps", placed.dump());
  EXPECT_TRUE(util::Is(raw.error(), k8s::ErrMethodNotAllowed)) << raw.error().message();
}

TEST_F(ClientTest, CreateDropsStatusAndCustomResourceUpdatesNeedTheirVersion) {
  json osc = {{"apiVersion", "ops.ordan.example/v1beta1"},
              {"kind", "OrdanServiceConfig"},
              {"metadata", {{"name", "ordan-dns"}}},
              {"spec", {{"mode", "auto"}}},
              {"status", {{"ready", true}}}};
  // The status sent with the create is dropped, so the returned object has no status key.
  auto created = client->OrdanServiceConfigs().Create(ctx, osc);
  ASSERT_TRUE(created.ok()) << created.error().message();
  EXPECT_FALSE(created->contains("status"));

  json unversioned = *created;
  // Without metadata.resourceVersion, an update of this custom resource is refused as Invalid, and
  // the message names the field. The same change with the version passes.
  unversioned["metadata"].erase("resourceVersion");
  unversioned["spec"]["mode"] = "absent";
  auto refused = client->OrdanServiceConfigs().Update(ctx, unversioned);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(k8s::IsInvalid(refused.error()));
  EXPECT_NE(refused.error().message().find("metadata.resourceVersion"), std::string::npos);
  json versioned = *created;
  versioned["spec"]["mode"] = "absent";
  EXPECT_TRUE(client->OrdanServiceConfigs().Update(ctx, versioned).ok());

  // Kinds of Kubernetes itself take an update without a version.
  auto cm = client->ConfigMaps("default").Create(ctx, ConfigMap("plain"));
  ASSERT_TRUE(cm.ok());
  (*cm)["metadata"].erase("resourceVersion");
  EXPECT_TRUE(client->ConfigMaps("default").Update(ctx, *cm).ok());
}

// Per case: how many 429 answers the server gives on path, the Retry-After value in seconds, the
// context deadline, the expected outcome, the expected hits on path, and the elapsed-time window.
TEST_F(ClientTest, ThrottledRequestsWaitOutRetryAfter) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const std::string path = "/api/v1/namespaces/default/configmaps";
  struct Case {
    const char* what;
    int throttled, retryAfter;
    milliseconds deadline;
    bool ok;
    int requests;
    // Traces: two 429s with Retry-After 1 mean about 2 s of waiting, then the third request
    // succeeds. Ten 429s outlast the client, which stops after 4 requests. A Retry-After of 5 s
    // beyond a 2 s deadline gives up after one request without waiting.
    milliseconds atLeast, below;
  } cases[] = {
      {"two answers 429 waited out", 2, 1, seconds(30), true, 3, milliseconds(1900), seconds(8)},
      {"more answers 429 than attempts", 10, 0, seconds(30), false, 4, milliseconds(0), seconds(4)},
      {"Retry-After beyond the deadline", 1, 5, seconds(2), false, 1, milliseconds(0), milliseconds(1500)},
  };
  for (const auto& c : cases) {
    // Clearing the log makes each case count only its own requests, and Throttle(0, 0) at the end
    // of each case lifts throttling before the next one.
    ASSERT_FALSE(server->ClearRequests());
    ASSERT_FALSE(server->Throttle(c.throttled, c.retryAfter, path));
    auto start = std::chrono::steady_clock::now();
    auto list = client->ConfigMaps("default").List(ctx.WithTimeout(c.deadline));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(list.ok(), c.ok) << c.what << ": " << list.error().message();
    if (!c.ok) {
      EXPECT_TRUE(util::Is(list.error(), k8s::ErrTooManyRequests)) << c.what;
    }
    EXPECT_GE(took, c.atLeast) << c.what;
    EXPECT_LT(took, c.below) << c.what;
    auto reqs = server->Requests();
    ASSERT_TRUE(reqs.ok());
    int seen = 0;
    // The comparison yields a bool, which adds 0 or 1.
    for (const auto& r : *reqs) seen += r["path"] == path;
    EXPECT_EQ(seen, c.requests) << c.what;
    ASSERT_FALSE(server->Throttle(0, 0));
  }
  // A watch is throttled and retried the same way.
  ASSERT_FALSE(server->Throttle(1, 1, path));
  auto w = client->ConfigMaps("default").Watch(ctx.WithTimeout(seconds(10)));
  EXPECT_TRUE(w.ok()) << w.error().message();
}

// Each iteration sends 4 requests, counting the dry-run client's create. Adding the final list and
// delete gives 12*4+2 = 50. The server must show exactly one connection for this user carrying all
// 50, so the dry-run client, the other kinds and other namespaces share that connection, and no
// extra request travels over it.
TEST_F(ClientTest, ManyObjectsThroughOneClientShareOneConnection) {
  ASSERT_FALSE(server->BindClusterRole("deployer"));
  auto deployer = ClientFor(server->UserKubeconfig("deployer"));
  ASSERT_TRUE(deployer);
  auto dry = deployer->WithDryRun();
  int requests = 0;
  for (int i = 0; i < 12; ++i) {
    std::string n = std::to_string(i);
    ASSERT_TRUE(deployer->ConfigMaps("default").Create(ctx, ConfigMap("cm-" + n)).ok());
    ASSERT_TRUE(deployer->CreateObject(ctx, {{"apiVersion", "v1"},
                                             {"kind", "Secret"},
                                             {"metadata", {{"name", "s-" + n}, {"namespace", "kube-system"}}}})
                    .ok());
    ASSERT_TRUE(deployer->CreateObject(ctx, {{"apiVersion", "ops.ordan.example/v1beta1"},
                                             {"kind", "OrdanServiceConfig"},
                                             {"metadata", {{"name", "osc-" + n}}},
                                             {"spec", {{"mode", "auto"}}}})
                    .ok());
    ASSERT_TRUE(dry->ConfigMaps("default").Create(ctx, ConfigMap("dry-" + n)).ok());
    requests += 4;
  }
  ASSERT_TRUE(deployer->OrdanServiceConfigs().List(ctx).ok());
  ASSERT_FALSE(deployer->ConfigMaps("default").Delete(ctx, "cm-0"));
  requests += 2;

  auto conns = server->Connections();
  ASSERT_TRUE(conns.ok()) << conns.error().message();
  std::vector<json> mine;
  for (const auto& c : *conns)
    if (c["user"] == "deployer") mine.push_back(c);
  ASSERT_EQ(mine.size(), 1u) << conns->dump();
  EXPECT_EQ(mine[0]["requests"], requests);
}

TEST_F(ClientTest, SilentServerEndsRequestsWithinTheLowSpeedBound) {
  using std::chrono::seconds;
  k8s::RestConfig cfg = client->Config();
  // Both bounds are cut to 2 s, so a silent server ends requests quickly instead of waiting out
  // the default limits.
  cfg.LowSpeedTime = seconds(2);
  cfg.ConnectTimeout = seconds(2);
  auto made = k8s::Client::New(cfg);
  ASSERT_TRUE(made.ok());
  auto quick = *made;
  // This list leaves a pooled connection that the later list reuses.
  ASSERT_TRUE(quick->Nodes().List(ctx).ok());  // leaves an open connection
  auto w = quick->ConfigMaps("default").Watch(ctx.WithTimeout(seconds(40)));
  ASSERT_TRUE(w.ok()) << w.error().message();
  // After this the server gives no answers until ContinueProcess; StopProcess returns a falsy
  // error on success.
  ASSERT_FALSE(server->StopProcess());

  // curl measures the speed over its last five seconds: the bound is 2 s plus at most that.
  auto start = std::chrono::steady_clock::now();
  k8s::WatchEvent ev;
  EXPECT_FALSE((*w)->Next(ev));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(k8s::IsConnectionError((*w)->Error())) << (*w)->Error().message();
  EXPECT_GE(took, seconds(1));  // (the watch's last data came a little before the stop)
  // The upper bound of 9 s is 2 s plus curl's five-second window, with slack.
  EXPECT_LT(took, seconds(9));
  // RecordProperty stores the measured milliseconds in the test's XML report.
  RecordProperty("watch_ended_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

  // A request on the kept connection ends the same way, long before its 60 s limit.
  start = std::chrono::steady_clock::now();
  auto list = quick->Nodes().List(ctx);
  took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(list.ok());
  EXPECT_TRUE(k8s::IsConnectionError(list.error())) << list.error().message();
  EXPECT_LT(took, seconds(9));
  RecordProperty("request_ended_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

  // Once the server resumes, a new list succeeds, so the client recovers after the connection
  // errors.
  ASSERT_FALSE(server->ContinueProcess());
  auto again = quick->Nodes().List(ctx);
  EXPECT_TRUE(again.ok()) << again.error().message();
}

TEST_F(ClientTest, WatchBookmarksIdleCutAndExpiredVersion) {
  using std::chrono::seconds;
  // The server sends bookmarks every 0.3 s to watches that ask for them, and drops watch
  // connections that stay silent for 1 s.
  ASSERT_FALSE(server->SetOption("bookmarkSeconds", 0.3));
  ASSERT_FALSE(server->SetOption("watchIdleCut", 1));
  auto list = client->ConfigMaps("default").List(ctx);
  ASSERT_TRUE(list.ok());
  std::string rv = (*list)["metadata"]["resourceVersion"];
  k8s::ListOptions plain;
  plain.ResourceVersion = rv;
  k8s::ListOptions bookmarked = plain;
  bookmarked.AllowWatchBookmarks = true;
  // Both watches start at the list's resourceVersion in an empty namespace, so only bookmarks can
  // arrive; only the first watch asked for them.
  auto kept = client->ConfigMaps("default").Watch(ctx.WithTimeout(std::chrono::milliseconds(2500)), bookmarked);
  auto cut = client->ConfigMaps("default").Watch(ctx.WithTimeout(seconds(10)), plain);
  ASSERT_TRUE(kept.ok() && cut.ok());

  // Silent for a second: the connection is dropped as a load balancer drops it.
  auto start = std::chrono::steady_clock::now();
  k8s::WatchEvent ev;
  EXPECT_FALSE((*cut)->Next(ev));
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(4));
  EXPECT_TRUE(k8s::IsConnectionError((*cut)->Error())) << (*cut)->Error().message();

  // Bookmarks keep the other one alive until its own deadline.
  int bookmarks = 0;
  while ((*kept)->Next(ev)) {
    EXPECT_EQ(ev.Type, "BOOKMARK");
    EXPECT_EQ(ev.Object["metadata"]["resourceVersion"], rv);
    ++bookmarks;
  }
  EXPECT_FALSE((*kept)->Error()) << (*kept)->Error().message();
  // At one bookmark per 0.3 s, the 2.5 s deadline allows about 8; 4 leaves slack. The end is the
  // deadline, so Error() stays falsy.
  EXPECT_GE(bookmarks, 4);

  // Once the history is compacted, a watch from an older version gets 410 "Expired".
  ASSERT_TRUE(client->ConfigMaps("default").Create(ctx, ConfigMap("newer")).ok());
  ASSERT_FALSE(server->Compact());
  auto old = client->ConfigMaps("default").Watch(ctx.WithTimeout(seconds(5)), plain);
  ASSERT_TRUE(old.ok());
  ASSERT_TRUE((*old)->Next(ev));
  EXPECT_EQ(ev.Type, "ERROR");
  EXPECT_EQ(ev.Object["code"], 410);
  EXPECT_EQ(ev.Object["reason"], "Expired");
  // After the Expired event the watch ends.
  EXPECT_FALSE((*old)->Next(ev));
}

TEST_F(ClientTest, WatchReportsExistingObjectsThenChanges) {
  ASSERT_TRUE(client->ConfigMaps("default").Create(ctx, ConfigMap("old", {{"w", "1"}})).ok());
  ASSERT_TRUE(client->ConfigMaps("default").Create(ctx, ConfigMap("other")).ok());
  auto wctx = ctx.WithTimeout(std::chrono::seconds(10));
  // Only "old" carries w=1, so the watch first reports it as ADDED. The writer then adds "new",
  // which is reported; adds "skip", which the selector filters out; and deletes "old", which is
  // reported.
  auto w = client->ConfigMaps("default").Watch(wctx, Sel("w=1"));
  ASSERT_TRUE(w.ok()) << w.error().message();
  std::thread writer([&] {
    // The delay lets the watch start before the changes begin.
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
  // With no events, Next returns false only at the 1.5 s deadline. Error() stays falsy: reaching
  // the deadline is not an error. The 1400 ms lower bound allows clock slack.
  EXPECT_FALSE((*w)->Next(ev));
  EXPECT_FALSE((*w)->Error()) << (*w)->Error().message();
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(1400));
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(ClientTest, WatchBuffersEventsSplitAcrossChunks) {
  // With this option the server splits events across chunks, so Next must buffer partial data
  // until an event is whole; the data.k check confirms the second object arrived complete.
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
  // After 300 ms another thread closes the server's watches, and Next must return false well
  // before the 20 s deadline.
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
  // PutObject stores objects directly on the server, here with log text for the pod; GetPodLogs
  // must return it byte for byte.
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
  // The changed signerName was ignored, and only the conditions were applied.
  EXPECT_EQ((*approved)["spec"]["signerName"], "kubernetes.io/kubelet-serving");
}

TEST_F(ClientTest, ServerWarningsDoNotFailRequests) {
  // The server attaches warnings to its answers; the request must still succeed, and nothing may
  // be written to stderr.
  ASSERT_FALSE(server->SetOption("warnings", true));
  testing::internal::CaptureStderr();
  auto list = client->Nodes().List(ctx);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(list.ok()) << list.error().message();
  EXPECT_EQ(err, "");
}

}  // namespace
