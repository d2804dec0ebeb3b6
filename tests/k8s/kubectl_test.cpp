// The real kubectl talks to the in-memory API server with the kubeconfig it hands out,
// and meets the behaviour of a real server there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "k8s/rest_config.h"
#include "lab/fakeapi/fake_api_server.h"
#include "lab/skip.h"
#include "util/text.h"

namespace {

struct Run {
  int status;
  std::string out;
};

Run Kubectl(const std::string& kubeconfig, const std::string& args) {
  std::string cmd = "kubectl --kubeconfig " + util::ShellQuote(kubeconfig) + " " + args + " 2>&1";
  Run r{-1, ""};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  r.status = pclose(p);
  return r;
}

// `kubectl create -f` of `yaml` as the administrator, without the client-side schema
// check (older kubectl releases fetch its schema from /openapi/v2, which the server lacks).
Run CreateAsAdmin(const fakeapi::FakeApiServer& server, const std::string& yaml) {
  static int n = 0;
  std::string manifest = server.Dir() + "/manifest-" + std::to_string(++n) + ".yaml";
  std::ofstream(manifest) << yaml;
  return Kubectl(server.AdminKubeconfigPath(), "create --validate=false -f " + util::ShellQuote(manifest));
}

TEST(Kubectl, CreatesListsAndReadsThroughFakeServer) {
  if (!testlab::OnPath("kubectl")) TESTLAB_SKIP("kubectl is not on the PATH (run scripts/setup.sh)");
  auto s = fakeapi::FakeApiServer::Start();
  ASSERT_TRUE(s.ok()) << s.error().message();
  auto& server = **s;
  auto created = CreateAsAdmin(server,
                               "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: from-kubectl\n  namespace: kube-system\n"
                               "  labels: {app: demo}\ndata:\n  key: value\n"
                               "---\napiVersion: ops.ordan.example/v1beta1\nkind: OrdanServiceConfig\n"
                               "metadata:\n  name: ordan-networking\nspec:\n  mode: auto\n  chart: ordan-networking\n");
  ASSERT_EQ(created.status, 0) << created.out;
  EXPECT_NE(created.out.find("configmap/from-kubectl created"), std::string::npos) << created.out;

  auto cm = server.Admin()->ConfigMaps("kube-system").Get(util::Context(), "from-kubectl");
  ASSERT_TRUE(cm.ok()) << cm.error().message();
  EXPECT_EQ((*cm)["data"]["key"], "value");

  auto listed = Kubectl(server.AdminKubeconfigPath(), "get configmaps -A -l app=demo");
  ASSERT_EQ(listed.status, 0) << listed.out;
  EXPECT_NE(listed.out.find("from-kubectl"), std::string::npos) << listed.out;

  auto read = Kubectl(server.AdminKubeconfigPath(), "get osc ordan-networking -o jsonpath={.spec.mode}");
  ASSERT_EQ(read.status, 0) << read.out;
  EXPECT_EQ(read.out, "auto");

  auto missing = Kubectl(server.AdminKubeconfigPath(), "get configmap nothing -n kube-system");
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.out.find("NotFound"), std::string::npos) << missing.out;

  // A user kubeconfig signed by the same CA authenticates; the user may list nodes only
  // once a cluster role binding grants it.
  auto user = server.UserKubeconfig("ordan");
  ASSERT_TRUE(user.ok()) << user.error().message();
  std::string userPath = server.Dir() + "/ordan.conf";
  std::ofstream(userPath) << *user;
  auto refused = Kubectl(userPath, "get nodes");
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.out.find("Error from server (Forbidden): nodes is forbidden: User \"ordan\" cannot list resource "
                             "\"nodes\" in API group \"\" at the cluster scope"),
            std::string::npos)
      << refused.out;
  auto bound = CreateAsAdmin(server,
                             "apiVersion: rbac.authorization.k8s.io/v1\nkind: ClusterRoleBinding\n"
                             "metadata:\n  name: rb-cluster-admin-ordan\n"
                             "roleRef: {apiGroup: rbac.authorization.k8s.io, kind: ClusterRole, name: cluster-admin}\n"
                             "subjects:\n- {apiGroup: rbac.authorization.k8s.io, kind: User, name: ordan}\n");
  ASSERT_EQ(bound.status, 0) << bound.out;
  auto nodes = Kubectl(userPath, "get nodes");
  EXPECT_EQ(nodes.status, 0) << nodes.out;
}

// The rest of what the program relies on, seen by the real client: the Job controller's
// pod and its log, a wait across cut watches, throttling.
TEST(Kubectl, SeesTheServerAsARealOne) {
  if (!testlab::OnPath("kubectl")) TESTLAB_SKIP("kubectl is not on the PATH (run scripts/setup.sh)");
  auto s = fakeapi::FakeApiServer::Start();
  ASSERT_TRUE(s.ok()) << s.error().message();
  auto& server = **s;
  std::string admin = server.AdminKubeconfigPath();

  // A Job gets its pod from the controller; its log exists once the container ran.
  ASSERT_EQ(CreateAsAdmin(server, "apiVersion: batch/v1\nkind: Job\nmetadata: {name: bench, namespace: default}\n"
                                  "spec:\n  template:\n    spec:\n      restartPolicy: Never\n"
                                  "      containers: [{name: bench, image: busybox}]\n")
                .status,
            0);
  auto podNames = Kubectl(admin, "get pods -l batch.kubernetes.io/job-name=bench -o name");
  EXPECT_EQ(podNames.out.rfind("pod/bench-", 0), 0u) << podNames.out;
  auto early = Kubectl(admin, "logs job/bench");
  EXPECT_NE(early.status, 0);
  EXPECT_NE(early.out.find("is waiting to start: ContainerCreating"), std::string::npos) << early.out;

  // `kubectl wait` outlives watches cut every second until the Job completes.
  ASSERT_FALSE(server.SetOption("watchIdleCut", 1));
  std::thread controller([&] {
    std::this_thread::sleep_for(std::chrono::seconds(4));
    (void)server.CompleteJob("default", "bench", "bench report\n");
  });
  auto waited = Kubectl(admin, "wait --for=condition=complete job/bench --timeout=30s");
  controller.join();
  EXPECT_EQ(waited.status, 0) << waited.out;
  auto log = Kubectl(admin, "logs job/bench");
  EXPECT_EQ(log.out, "bench report\n");

  // 429 with Retry-After is waited out.
  ASSERT_FALSE(server.Throttle(1, 1, "/api/v1/namespaces/default/configmaps"));
  auto throttled = Kubectl(admin, "get configmaps");
  EXPECT_EQ(throttled.status, 0) << throttled.out;
  auto reqs = server.Requests();
  ASSERT_TRUE(reqs.ok());
  int lists = 0;
  for (const auto& r : *reqs) lists += r["path"] == "/api/v1/namespaces/default/configmaps";
  EXPECT_EQ(lists, 2);
}

// A kubeconfig that both names a CA and skips verification is refused by kubectl and by ours.
TEST(Kubectl, InsecureWithCAIsRefusedLikeOurLoader) {
  if (!testlab::OnPath("kubectl")) TESTLAB_SKIP("kubectl is not on the PATH (run scripts/setup.sh)");
  auto s = fakeapi::FakeApiServer::Start();
  ASSERT_TRUE(s.ok()) << s.error().message();
  std::string kc = (*s)->AdminKubeconfig();
  auto at = kc.find("    server: ");
  ASSERT_NE(at, std::string::npos);
  kc.insert(at, "    insecure-skip-tls-verify: true\n");
  std::string path = (*s)->Dir() + "/insecure.conf";
  std::ofstream(path) << kc;
  auto r = Kubectl(path, "get nodes");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("specifying a root certificates file with the insecure flag is not allowed"), std::string::npos)
      << r.out;
  auto ours = k8s::RestConfigFromKubeconfig(kc);
  ASSERT_FALSE(ours.ok());
  EXPECT_NE(ours.error().message().find("insecure-skip-tls-verify"), std::string::npos) << ours.error().message();
}

}  // namespace
