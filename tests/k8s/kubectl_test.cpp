// The real kubectl talks to the in-memory API server with the kubeconfig it hands out.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "lab/fakeapi/fake_api_server.h"
#include "util/text.h"

namespace {

struct Run {
  int status;
  std::string out;
};

Run Kubectl(const std::string& kubeconfig, const std::string& args) {
  std::string cmd = "/usr/bin/kubectl --kubeconfig " + util::ShellQuote(kubeconfig) + " " + args + " 2>&1";
  Run r{-1, ""};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  r.status = pclose(p);
  return r;
}

TEST(Kubectl, CreatesListsAndReadsThroughFakeServer) {
  if (!std::filesystem::exists("/usr/bin/kubectl")) GTEST_SKIP() << "kubectl is not installed";
  auto s = fakeapi::FakeApiServer::Start();
  ASSERT_TRUE(s.ok()) << s.error().message();
  auto& server = **s;
  std::string manifest = server.Dir() + "/objects.yaml";
  std::ofstream(manifest) << "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: from-kubectl\n  namespace: kube-system\n"
                             "  labels: {app: demo}\ndata:\n  key: value\n"
                             "---\napiVersion: ops.ordan.example/v1beta1\nkind: OrdanServiceConfig\n"
                             "metadata:\n  name: ordan-networking\nspec:\n  mode: auto\n  chart: ordan-networking\n";
  auto created = Kubectl(server.AdminKubeconfigPath(), "create -f " + util::ShellQuote(manifest));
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

  // A user kubeconfig signed by the same CA works as well.
  auto user = server.UserKubeconfig("ordan");
  ASSERT_TRUE(user.ok()) << user.error().message();
  std::string userPath = server.Dir() + "/ordan.conf";
  std::ofstream(userPath) << *user;
  auto nodes = Kubectl(userPath, "get nodes");
  EXPECT_EQ(nodes.status, 0) << nodes.out;
}

}  // namespace
