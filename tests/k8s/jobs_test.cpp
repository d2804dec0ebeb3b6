// Job runner, node restrictions and client-set construction against the in-memory API server.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "k8s/clientset.h"
#include "k8s/errors.h"
#include "k8s/jobs.h"
#include "k8s/node_restrictions.h"
#include "lab/fakeapi/fake_api_server.h"

namespace {

using nlohmann::json;
using std::chrono::milliseconds;

json JobObject(const std::string& name) {
  return {{"apiVersion", "batch/v1"},
          {"kind", "Job"},
          {"metadata", {{"name", name}, {"namespace", "kube-system"}, {"labels", {{"app", name}}}}},
          {"spec", {{"template", {{"metadata", {{"labels", {{"app", name}}}}}, {"spec", json::object()}}}}}};
}

// Each test gets a fresh in-memory server and a client made from the admin kubeconfig file that
// server wrote, so Jobs and nodes from one test never reach another.
class JobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = fakeapi::FakeApiServer::Start();
    ASSERT_TRUE(s.ok()) << s.error().message();
    server = std::move(*s);
    auto cs = k8s::GetClientSetFromPath(server->AdminKubeconfigPath());
    ASSERT_TRUE(cs.ok()) << cs.error().message();
    client = *cs;
  }
  // Records a NewJobTool failure with EXPECT and returns nullptr instead of a tool, so a later
  // check in the test reports the failure.
  std::shared_ptr<k8s::JobTools> Tool(const std::string& name) {
    auto t = k8s::NewJobTool(client, JobObject(name));
    EXPECT_TRUE(t.ok());
    return t.ok() ? *t : nullptr;
  }
  std::unique_ptr<fakeapi::FakeApiServer> server;
  k8s::ClientPtr client;
  util::Context ctx;
};

TEST_F(JobsTest, RunKeepsServerCopyAndAcceptsExistingJob) {
  auto t = Tool("init");
  EXPECT_EQ(t->Namespace, "kube-system");
  EXPECT_EQ(t->Label, (std::map<std::string, std::string>{{"app", "init"}}));
  // Run returns an error value, so ASSERT_FALSE means no error.
  ASSERT_FALSE(t->Run(ctx));
  EXPECT_EQ(t->JobName, "init");
  // After creating the Job, the tool keeps the server's copy, which has a uid that the local JSON
  // lacked.
  EXPECT_FALSE(t->Job["metadata"]["uid"].get<std::string>().empty());

  // A second tool for the same name still gets no error from Run, because an existing Job is
  // accepted. Its JobName stays empty because this tool did not create the Job.
  auto again = Tool("init");
  ASSERT_FALSE(again->Run(ctx));
  EXPECT_EQ(again->JobName, "");
}

TEST_F(JobsTest, JobCompletedBeforeTheWatchIsRecognisedAtOnce) {
  ASSERT_FALSE(Tool("early")->Run(ctx));
  // The Job is complete before any wait starts, so WaitComplete must find it in its first list
  // rather than in a watch event. That is why it finishes well under the 30 s timeout.
  ASSERT_FALSE(server->CompleteJob("kube-system", "early"));
  auto later = Tool("early");
  ASSERT_FALSE(later->Run(ctx));
  auto start = std::chrono::steady_clock::now();
  auto err = later->WaitComplete(ctx, std::chrono::seconds(30));
  EXPECT_FALSE(err) << err.message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(JobsTest, CompletionDuringTheWatchEndsIt) {
  auto t = Tool("mid");
  ASSERT_FALSE(t->Run(ctx));
  // Completes the Job 300 ms in, while the wait is already watching. The join comes before the
  // check so the thread never outlives the fixture's server.
  std::thread controller([&] {
    std::this_thread::sleep_for(milliseconds(300));
    (void)server->CompleteJob("kube-system", "mid");
  });
  auto err = t->WaitComplete(ctx, std::chrono::seconds(30));
  controller.join();
  EXPECT_FALSE(err) << err.message();
}

TEST_F(JobsTest, JobThatNeverCompletesTimesOut) {
  auto t = Tool("stuck");
  ASSERT_FALSE(t->Run(ctx));
  ASSERT_FALSE(server->FailJob("kube-system", "stuck"));  // a failed Job is not recognised as done
  auto start = std::chrono::steady_clock::now();
  auto err = t->WaitComplete(ctx, milliseconds(1500));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.message(), "превышено время ожидания выполнения задачи");
  // The lower bound leaves 100 ms of slack under the 1500 ms timeout. The upper bound shows the
  // wait ends at its deadline.
  EXPECT_GE(took, milliseconds(1400));
  EXPECT_LT(took, std::chrono::seconds(6));
}

// Events of the Job wait's watch besides the Job's own progress: only an event whose
// object is a completed Job ends it early, whatever the event's type.
TEST_F(JobsTest, OnlyACompletedJobEndsTheWait) {
  // Gives the same Job a Complete=True condition under a chosen kind, so the cases can vary the
  // object's kind and the event type independently.
  auto completed = [](const std::string& kind) {
    json o = JobObject("gone");
    o["kind"] = kind;
    o["status"] = {{"conditions", json::array({{{"type", "Complete"}, {"status", "True"}}})}};
    return o;
  };
  struct Case {
    const char* name;
    const char* type;
    json object;
    bool ends;
  };
  // A BOOKMARK is the exception to completion ending the wait: even with a completed Job it leaves
  // the wait running. An unrecognised type such as SYNC still ends it.
  const Case cases[] = {
      {"completed Job deleted", "DELETED", completed("Job"), true},
      {"running Job deleted", "DELETED", JobObject("gone"), false},
      {"completed object of another kind", "MODIFIED", completed("Pod"), false},
      {"bookmark", "BOOKMARK", completed("Job"), false},
      {"event of an unknown type", "SYNC", completed("Job"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(server->ClearRequests());
    // Each case gets its own name (w-0 to w-4), so Run creates a fresh Job instead of finding the
    // previous case's one.
    auto t = Tool(std::string("w-") + std::to_string(&c - cases));
    ASSERT_FALSE(t->Run(ctx));
    std::thread sender([&] {
      // The count of jobs watches to await grows with the case index, for example 3 for the third
      // case, because earlier cases opened watches on the same server. Sending the event before
      // the wait's watch is open would lose it.
      ASSERT_FALSE(server->AwaitWatch("jobs", static_cast<int>(&c - cases) + 1));
      ASSERT_FALSE(server->SendWatchEvent(c.type, c.object, "jobs"));
    });
    auto start = std::chrono::steady_clock::now();
    // With a 2500 ms timeout, ending cases must finish within 2000 ms. Non-ending ones must run at
    // least 2400 ms, that is, almost to the deadline.
    auto err = t->WaitComplete(ctx, std::chrono::milliseconds(2500));
    auto took = std::chrono::steady_clock::now() - start;
    sender.join();
    if (c.ends) {
      EXPECT_FALSE(err) << err.message();
      EXPECT_LT(took, std::chrono::milliseconds(2000));
    } else {
      ASSERT_TRUE(err.failed());
      EXPECT_EQ(err.message(), "превышено время ожидания выполнения задачи");
      EXPECT_GE(took, std::chrono::milliseconds(2400));
    }
  }
}

TEST_F(JobsTest, LogsOfMatchingPodsConcatenatedInListOrder) {
  auto t = Tool("bench");
  // With no pods matching the Job's labels, GetLogs yields an empty string, not an error.
  auto empty = t->GetLogs(ctx);
  ASSERT_TRUE(empty.ok()) << empty.error().message();
  EXPECT_EQ(*empty, "");

  auto pod = [](const std::string& name, const std::string& app) {
    return json{{"apiVersion", "v1"},
                {"kind", "Pod"},
                {"metadata", {{"name", name}, {"namespace", "kube-system"}, {"labels", {{"app", app}}}}}};
  };
  std::string a = "first pod\n", b = "second pod", other = "not ours\n";
  // bench-b is stored before bench-a, yet the expected text is a + b. The logs follow the server's
  // list order, not insertion order. Pod x is left out by the label selector.
  ASSERT_TRUE(server->PutObject(pod("bench-b", "bench"), &b).ok());
  ASSERT_TRUE(server->PutObject(pod("bench-a", "bench"), &a).ok());
  ASSERT_TRUE(server->PutObject(pod("x", "other"), &other).ok());
  auto logs = t->GetLogs(ctx);
  ASSERT_TRUE(logs.ok()) << logs.error().message();
  EXPECT_EQ(*logs, a + b);
}

TEST_F(JobsTest, LogsOfTheJobsPodOnceItRan) {
  // The Job's labels are on its pod template too, as the check Jobs carry them.
  auto t = Tool("kubebench");
  ASSERT_FALSE(t->Run(ctx));
  // Each selector matches exactly one pod. The two job-name labels come from the server's Job
  // controller, and app comes from the template.
  for (auto label : {"job-name=kubebench", "batch.kubernetes.io/job-name=kubebench", "app=kubebench"}) {
    k8s::ListOptions o;
    o.LabelSelector = label;
    auto pods = client->Pods("kube-system").List(ctx, o);
    ASSERT_TRUE(pods.ok()) << pods.error().message();
    EXPECT_EQ((*pods)["items"].size(), 1u) << label;
  }
  // Before its container starts the pod has no log: the server refuses to give one.
  auto early = t->GetLogs(ctx);
  ASSERT_FALSE(early.ok());
  EXPECT_TRUE(util::Is(early.error(), k8s::ErrBadRequest)) << early.error().message();
  // rfind with position 0 returns 0 only when the message starts with the given text, so this is a
  // prefix check.
  EXPECT_EQ(early.error().message().rfind("error read pod logs from stream: не могу получить логи. Ошибка: container", 0),
            0u)
      << early.error().message();
  EXPECT_NE(early.error().message().find("is waiting to start: ContainerCreating"), std::string::npos);

  // The third argument becomes the log of the Job's pod, which GetLogs returns once the wait has
  // seen the Job complete.
  ASSERT_FALSE(server->CompleteJob("kube-system", "kubebench", "{\"Controls\": []}\n"));
  ASSERT_FALSE(t->WaitComplete(ctx, std::chrono::seconds(10)));
  auto logs = t->GetLogs(ctx);
  ASSERT_TRUE(logs.ok()) << logs.error().message();
  EXPECT_EQ(*logs, "{\"Controls\": []}\n");
}

// An empty object, a true Failed condition and a false Complete condition all count as not done. A
// true Complete condition counts as done even after other conditions. A null JSON value is an
// error rather than false.
TEST(JobHelpers, IsJobCompleted) {
  struct Case {
    json job;
    bool done;
  } cases[] = {
      {json::object(), false},
      {{{"status", {{"conditions", json::array({{{"type", "Failed"}, {"status", "True"}}})}}}}, false},
      {{{"status", {{"conditions", json::array({{{"type", "Complete"}, {"status", "False"}}})}}}}, false},
      {{{"status",
         {{"conditions", json::array({{{"type", "Suspended"}, {"status", "True"}}, {{"type", "Complete"}, {"status", "True"}}})}}}},
       true},
  };
  for (const auto& c : cases) {
    auto r = k8s::IsJobCompleted(c.job);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.done) << c.job.dump();
  }
  auto none = k8s::IsJobCompleted(json());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "данные о Job не предоставлены");
  EXPECT_EQ(k8s::NewJobTool(nullptr, JobObject("j")).error().message(), "данные не предоставлены");
}

TEST(JobHelpers, LabelSelectorText) {
  // An empty value still gets its "=". Keys come out sorted: b=2 and a=1 give "a=1,b=2". No labels
  // give an empty selector.
  EXPECT_EQ(k8s::BuildListOptionsFromLabels({{"k", ""}}).LabelSelector, "k=");
  EXPECT_EQ(k8s::BuildListOptionsFromLabels({{"b", "2"}, {"a", "1"}}).LabelSelector, "a=1,b=2");
  EXPECT_EQ(k8s::BuildListOptionsFromLabels({}).LabelSelector, "");
}

TEST(ClientSets, ConstructionErrors) {
  // The null pointer is cast so the call picks the RestConfig-pointer overload.
  EXPECT_EQ(k8s::GetClientSetFromRestConfig(static_cast<const k8s::RestConfig*>(nullptr)).error().message(),
            "rest.Config не может быть nil");
  auto missing = k8s::GetClientSetFromPath("/nonexistent/admin.conf");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message().rfind("не могу получить конфигурацию. Ошибка: ", 0), 0u);
}

class NodeRestrictionsTest : public JobsTest {
 protected:
  // Node m1 carries both role labels and five taints. Besides the plain master NoSchedule taint,
  // they differ from it by key, by value, by effect or by a timeAdded field.
  void PutNode() {
    json node = {{"apiVersion", "v1"},
                 {"kind", "Node"},
                 {"metadata",
                  {{"name", "m1"},
                   {"labels", {{"node-role.kubernetes.io/master", ""}, {"node-role.kubernetes.io/control-plane", ""}}}}},
                 {"spec",
                  {{"taints", json::array({
                                  {{"key", "node-role.kubernetes.io/master"}, {"effect", "NoSchedule"}},
                                  {{"key", "node-role.kubernetes.io/control-plane"}, {"effect", "NoSchedule"}},
                                  {{"key", "node-role.kubernetes.io/master"}, {"value", "x"}, {"effect", "NoSchedule"}},
                                  {{"key", "node-role.kubernetes.io/master"}, {"effect", "NoExecute"}},
                                  {{"key", "node-role.kubernetes.io/master"},
                                   {"effect", "NoSchedule"},
                                   {"timeAdded", "2026-01-01T00:00:00Z"}},
                              })}}}};
    ASSERT_TRUE(server->PutObject(node).ok());
  }
  int NodePuts() {
    auto reqs = server->Requests();
    int n = 0;
    // A bool added to an int counts 1 for each PUT to m1's path.
    for (const auto& r : *reqs) n += r["method"] == "PUT" && r["path"] == "/api/v1/nodes/m1";
    return n;
  }
};

TEST_F(NodeRestrictionsTest, RemovesOnlyMasterLabelAndPlainMasterTaint) {
  PutNode();
  // The first two updates conflict, so the third PUT succeeds: this is why NodePuts is 3.
  ASSERT_FALSE(server->ForceConflicts("/api/v1/nodes/m1", 2));
  auto err = k8s::RemoveMasterNodeRestrictions(ctx, client, "m1");
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(NodePuts(), 3);
  auto node = client->Nodes().Get(ctx, "m1");
  ASSERT_TRUE(node.ok());
  EXPECT_EQ((*node)["metadata"]["labels"], json({{"node-role.kubernetes.io/control-plane", ""}}));
  std::vector<std::string> taints;
  // Renders each taint as key=value:effect, with "@" appended when timeAdded is present. This lets
  // the expected list tell the two master NoSchedule taints apart.
  for (const auto& t : (*node)["spec"]["taints"])
    taints.push_back(t["key"].get<std::string>() + "=" + t.value("value", "") + ":" + t["effect"].get<std::string>() +
                     (t.contains("timeAdded") ? "@" : ""));
  EXPECT_EQ(taints, (std::vector<std::string>{"node-role.kubernetes.io/control-plane=:NoSchedule",
                                              "node-role.kubernetes.io/master=x:NoSchedule",
                                              "node-role.kubernetes.io/master=:NoExecute",
                                              "node-role.kubernetes.io/master=:NoSchedule@"}));
}

TEST_F(NodeRestrictionsTest, KubeadmControlPlaneNodeKeepsItsTaint) {
  ASSERT_FALSE(server->AddNode("cp1", "10.0.0.11", true));
  auto before = client->Nodes().Get(ctx, "cp1");
  ASSERT_TRUE(before.ok());
  ASSERT_FALSE(k8s::RemoveMasterNodeRestrictions(ctx, client, "cp1"));
  auto after = client->Nodes().Get(ctx, "cp1");
  ASSERT_TRUE(after.ok());
  EXPECT_EQ((*after)["spec"]["taints"],
            json::array({{{"key", "node-role.kubernetes.io/control-plane"}, {"effect", "NoSchedule"}}}));
  EXPECT_EQ((*after)["metadata"]["labels"], (*before)["metadata"]["labels"]);
}

TEST_F(NodeRestrictionsTest, EndlessConflictsEndAfterTheBound) {
  PutNode();
  ASSERT_FALSE(server->ForceConflicts("/api/v1/nodes/m1", 1000000));  // every update conflicts
  auto start = std::chrono::steady_clock::now();
  auto err = k8s::RemoveMasterNodeRestrictions(ctx, client, "m1");
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(err.failed());
  EXPECT_TRUE(k8s::IsConflict(err));
  EXPECT_EQ(err.message().rfind("ошибка обновления узла: ", 0), 0u) << err.message();
  // One first attempt plus MaxNodeUpdateConflicts retries, all of which conflict.
  EXPECT_EQ(NodePuts(), k8s::MaxNodeUpdateConflicts + 1);
  // Paused between the attempts, and over soon after them.
  EXPECT_GE(took, k8s::MaxNodeUpdateConflicts * k8s::NodeUpdateConflictPause);
  EXPECT_LT(took, k8s::MaxNodeUpdateConflicts * k8s::NodeUpdateConflictPause + std::chrono::seconds(5));
  auto node = client->Nodes().Get(ctx, "m1");
  ASSERT_TRUE(node.ok());
  // The master label survives, so no conflicting PUT changed the node.
  EXPECT_TRUE((*node)["metadata"]["labels"].contains("node-role.kubernetes.io/master")) << "nothing was written";

  // A node that is absent fails at the read step and keeps its NotFound classification through the
  // wrapping.
  auto missing = k8s::RemoveMasterNodeRestrictions(ctx, client, "nope");
  EXPECT_TRUE(k8s::IsNotFound(missing));
  EXPECT_EQ(missing.message().rfind("ошибка получения узла: ", 0), 0u);
}

}  // namespace
