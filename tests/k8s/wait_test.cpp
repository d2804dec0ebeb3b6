// Waits that list and watch until a condition holds, against an API server that cuts
// watches, expires resource versions, ends watches with errors and stops answering.
// Each case runs for a Job (JobTools::WaitComplete) and for the operator's resources
// (all named services ready, as the services wait asks).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "k8s/errors.h"
#include "k8s/jobs.h"
#include "k8s/object.h"
#include "k8s/poll.h"
#include "k8s/wait.h"
#include "lab/fakeapi/fake_api_server.h"

namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

const char* kOSCPath = "/apis/ops.ordan.example/v1beta1/ordanserviceconfigs";
const char* kJobPath = "/apis/batch/v1/namespaces/kube-system/jobs";

// What is waited for: a Job to complete, or two services to report ready.
struct Kind {
  const char* name;
  const char* plural;
  const char* path;
};
const Kind kKinds[] = {{"Job", "jobs", kJobPath}, {"OrdanServiceConfig", "ordanserviceconfigs", kOSCPath}};
void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

class WaitTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override { Fresh(); }
  // A new server holding the awaited objects, not yet done.
  void Fresh() {
    auto s = fakeapi::FakeApiServer::Start();
    ASSERT_TRUE(s.ok()) << s.error().message();
    server = std::move(*s);
    k8s::RestConfig cfg = server->Admin()->Config();
    cfg.LowSpeedTime = seconds(2);
    cfg.ConnectTimeout = seconds(2);
    auto c = k8s::Client::New(cfg);
    ASSERT_TRUE(c.ok());
    client = *c;
    options.RetryInterval = milliseconds(300);
    if (Job()) {
      json job = {{"apiVersion", "batch/v1"},
                  {"kind", "Job"},
                  {"metadata", {{"name", "init"}, {"namespace", "kube-system"}, {"labels", {{"ordan.example/init", ""}}}}},
                  {"spec", {{"template", {{"spec", {{"containers", json::array({{{"name", "init"}}})}}}}}}}};
      auto t = k8s::NewJobTool(client, job);
      ASSERT_TRUE(t.ok());
      tool = *t;
      ASSERT_FALSE(tool->Run(ctx));
    } else {
      for (auto name : {"ordan-dns", "ordan-ingress", "ordan-extra"}) {
        json osc = {{"apiVersion", "ops.ordan.example/v1beta1"},
                    {"kind", "OrdanServiceConfig"},
                    {"metadata", {{"name", name}}},
                    {"spec", {{"mode", "auto"}}}};
        ASSERT_TRUE(client->OrdanServiceConfigs().Create(ctx, osc).ok());
      }
    }
  }
  bool Job() const { return std::string(GetParam().name) == "Job"; }

  // The awaited change: the Job completes, or both awaited services become ready.
  void Finish() {
    if (Job()) {
      ASSERT_FALSE(server->CompleteJob("kube-system", "init"));
      return;
    }
    for (auto name : {"ordan-dns", "ordan-ingress"})
      ASSERT_FALSE(server->SetStatus(std::string(kOSCPath) + "/" + name, {{"ready", true}}));
  }

  util::Error Wait(milliseconds timeout) {
    if (Job()) return tool->WaitComplete(ctx, timeout, options);
    std::set<std::string> awaited = {"ordan-dns", "ordan-ingress"};
    auto ready = [&](const k8s::WatchEvent& ev) -> util::Expected<bool> {
      if (ev.Type != "DELETED" && k8s::StringField(ev.Object, "kind") == "OrdanServiceConfig" &&
          k8s::ObjectField(ev.Object, "status").value("ready", false))
        awaited.erase(k8s::NameOf(ev.Object));
      return awaited.empty();
    };
    return k8s::WaitForCondition(ctx.WithTimeout(timeout), client->OrdanServiceConfigs(), {}, ready, options);
  }

  // Runs the wait while `during` acts on the server from another thread.
  util::Error WaitWhile(milliseconds timeout, const std::function<void()>& during) {
    std::thread actor(during);
    auto err = Wait(timeout);
    actor.join();
    return err;
  }

  // Lists and watches of the awaited collection the server saw.
  std::pair<int, int> ListsAndWatches() {
    auto reqs = server->Requests();
    int lists = 0, watches = 0;
    for (const auto& r : *reqs) {
      if (r["method"] != "GET" || r["path"] != GetParam().path) continue;
      (r["query"].value("watch", "") == "true" ? watches : lists)++;
    }
    return {lists, watches};
  }

  std::unique_ptr<fakeapi::FakeApiServer> server;
  k8s::ClientPtr client;
  std::shared_ptr<k8s::JobTools> tool;
  k8s::WatchWaitOptions options;
  util::Context ctx;
};

TEST_P(WaitTest, SurvivesWatchesCutEveryFewSeconds) {
  ASSERT_FALSE(server->SetOption("watchIdleCut", 1.5));
  auto start = Clock::now();
  auto err = WaitWhile(seconds(30), [&] {
    std::this_thread::sleep_for(seconds(5));
    Finish();
  });
  EXPECT_FALSE(err) << err.message();
  EXPECT_GE(Clock::now() - start, seconds(5));
  auto [lists, watches] = ListsAndWatches();
  EXPECT_GE(watches, 3);  // cut at 1.5 s, 3 s, 4.5 s
  EXPECT_EQ(lists, watches);
}

TEST_P(WaitTest, ExpiredResourceVersionListsAgain) {
  auto err = WaitWhile(seconds(30), [&] {
    std::this_thread::sleep_for(milliseconds(800));
    (void)server->ExpireWatches(GetParam().plural);
    std::this_thread::sleep_for(milliseconds(800));
    Finish();
  });
  EXPECT_FALSE(err) << err.message();
  auto [lists, watches] = ListsAndWatches();
  EXPECT_EQ(lists, 2);
  EXPECT_EQ(watches, 2);
}

// ERROR events other than 410, as a server sends them or malformed: the services wait
// ends with the server's message; the Job wait passes them by, lists and watches again
// once the server ended the watch, and ends when the Job completes.
TEST_P(WaitTest, OtherErrorEventEndsOnlyTheServicesWait) {
  struct Case {
    const char* name;
    json object;
    std::string message;
  };
  const Case cases[] = {
      {"Status 500",
       {{"kind", "Status"}, {"code", 500}, {"reason", "InternalError"}, {"message", "etcdserver: request timed out"}},
       "etcdserver: request timed out"},
      {"code null", {{"kind", "Status"}, {"code", nullptr}, {"reason", "InternalError"}, {"message", "m1"}}, "m1"},
      {"code text", {{"kind", "Status"}, {"code", "500"}, {"message", "m2"}}, "m2"},
      {"code out of range", {{"kind", "Status"}, {"code", 1e30}, {"message", "m3"}}, "m3"},
      {"code negative", {{"kind", "Status"}, {"code", -1}, {"message", "m4"}}, "m4"},
      {"message not text", {{"kind", "Status"}, {"code", 500}, {"message", 7}},
       "the server responded with the status code 500: {\"code\":500,\"kind\":\"Status\",\"message\":7}"},
      {"not an object", "boom", "the server responded with the status code 0: \"boom\""},
      {"no object", nullptr, "the server responded with the status code 0"},
  };
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!first) Fresh();
    first = false;
    auto start = Clock::now();
    auto err = WaitWhile(seconds(30), [&] {
      ASSERT_FALSE(server->AwaitWatch(GetParam().plural));
      ASSERT_FALSE(server->SendWatchEvent("ERROR", c.object, GetParam().plural));
      if (Job()) {
        ASSERT_FALSE(server->AwaitWatch(GetParam().plural, 2));  // the next watch, after a new list
        Finish();
      }
    });
    auto [lists, watches] = ListsAndWatches();
    if (Job()) {
      EXPECT_FALSE(err) << err.message();
      EXPECT_EQ(lists, 2);
      EXPECT_EQ(watches, 2);
      continue;
    }
    ASSERT_TRUE(err.failed());
    EXPECT_LT(Clock::now() - start, seconds(5));
    EXPECT_TRUE(util::Is(err, k8s::ErrWatchErrorEvent));
    EXPECT_EQ(err.message(), "сервер прервал watch: " + c.message);
    EXPECT_EQ(watches, 1);
  }
}

TEST_P(WaitTest, StoppedServerDoesNotEndTheWaitBeforeItsDeadline) {
  auto start = Clock::now();
  auto err = WaitWhile(seconds(40), [&] {
    std::this_thread::sleep_for(milliseconds(500));
    (void)server->StopProcess();
    std::this_thread::sleep_for(seconds(6));
    (void)server->ContinueProcess();
    std::this_thread::sleep_for(milliseconds(500));
    Finish();
  });
  EXPECT_FALSE(err) << err.message();
  EXPECT_GE(Clock::now() - start, seconds(7));
  auto [lists, watches] = ListsAndWatches();
  EXPECT_GE(lists, 2);  // the silent watch was given up and the wait listed again
}

TEST_P(WaitTest, ServerStoppedToTheEndFailsAtTheDeadline) {
  ASSERT_FALSE(server->StopProcess());
  auto start = Clock::now();
  auto err = Wait(seconds(6));
  auto took = Clock::now() - start;
  ASSERT_FALSE(server->ContinueProcess());
  ASSERT_TRUE(err.failed());
  EXPECT_GE(took, milliseconds(5900));
  EXPECT_LT(took, seconds(9));
  EXPECT_TRUE(util::Is(err, k8s::ErrWaitTimeout)) << err.message();
  if (Job()) {
    EXPECT_EQ(err.message(), "превышено время ожидания выполнения задачи");
    err = err.cause();
  }
  // The last failure the wait outlived is named.
  EXPECT_EQ(err.message().rfind("timed out waiting for the condition (последняя ошибка: GET " +
                                    std::string(GetParam().path),
                                0),
            0u)
      << err.message();
}

INSTANTIATE_TEST_SUITE_P(Kinds, WaitTest, ::testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

TEST(WaitForCondition, RefusedListEndsTheWaitAtOnce) {
  auto s = fakeapi::FakeApiServer::Start();
  ASSERT_TRUE(s.ok()) << s.error().message();
  auto cfg = k8s::RestConfigFromKubeconfig(*(*s)->UserKubeconfig("nobody"));
  ASSERT_TRUE(cfg.ok());
  auto c = k8s::Client::New(*cfg);
  ASSERT_TRUE(c.ok());
  auto start = Clock::now();
  auto t = k8s::NewJobTool(*c, {{"apiVersion", "batch/v1"},
                                {"kind", "Job"},
                                {"metadata", {{"name", "j"}, {"namespace", "default"}, {"labels", {{"a", "b"}}}}}});
  ASSERT_TRUE(t.ok());
  auto err = (*t)->WaitComplete(util::Context(), seconds(30));
  EXPECT_LT(Clock::now() - start, seconds(3));
  EXPECT_TRUE(k8s::IsForbidden(err)) << err.message();
  EXPECT_EQ(err.message().rfind("watch невозможен, причина: jobs.batch is forbidden: User \"nobody\"", 0), 0u)
      << err.message();
}

}  // namespace
