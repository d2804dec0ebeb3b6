// A cluster rebuilt as an administrator rebuilds one: `ordctl install cluster`, then
// `ordctl remove cluster --force`, then the same install command into the same work
// directory. The built program as a separate process on lab nodes whose kubeadm brings a
// cluster up for real and whose reboot ends the node's SSH sessions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "lab/e2e.h"
#include "lab/e2e_checks.h"

namespace {

namespace fs = std::filesystem;
using teste2e::Describe;
using teste2e::Env;
using teste2e::InOrder;
using teste2e::RunResult;
using testlab::Node;

// Ingress VIP: a value for kube-vip only, never bound to an interface.
constexpr const char* kIngressVIP = "10.213.7.245";

std::string ApiServerPid(const Node& n) {
  return testlab::ReadLocalFile(n.HostPath("/var/lib/ordlab/cluster/apiserver.pid"));
}

// One master: after the removal nothing of the first cluster runs on the node; the
// second install makes a new cluster that the new administrator's kubeconfig reaches,
// while the first one's credentials are refused by it.
TEST(RebuildE2E, InstallRemoveInstallIntoTheSameWorkDirectory) {
  REQUIRE_ENV(env, 1);
  const Node& n = env->lab().node(0);
  const std::string workdir = env->Path("rebuild");
  const std::string kubeconfig = workdir + "/clusteradmin.conf";
  const auto install = env->InstallArgs(
      "cluster", {n.addr}, {},
      {"--cluster-name", "rebuild", "--ha-type", "single", "--ingress-vip", kIngressVIP, "--workdir", workdir});
  const std::vector<std::string> remove = {"remove",  "cluster", "--ssh-user", testlab::Lab::kSudoUser,
                                           "--ssh-private-key", env->keyPath(), "--workdir", workdir, "--force"};
  std::string out;

  RunResult first = env->Run(install);
  ASSERT_EQ(first.status, 0) << Describe(first);
  ASSERT_EQ(env->Kubectl(kubeconfig, "get nodes -o name", &out), 0) << out;
  ASSERT_EQ(out, "node/" + n.hostname + "\n");
  // The first cluster's credentials, kept outside the work directory.
  const std::string oldKubeconfig = env->Path("first-clusteradmin.conf");
  fs::copy_file(kubeconfig, oldKubeconfig);
  const std::string firstClusterFile = testlab::ReadLocalFile(workdir + "/config.yml");
  const std::string firstServer = ApiServerPid(n);
  ASSERT_NE(firstServer, "");
  ASSERT_NE(teste2e::ApiServerLeft(n), "");

  // The removal; the node's reboot ends the SSH session that asked for it, which the
  // removal takes as the node going down.
  n.ClearCalls();
  RunResult removed = env->Run(remove, std::chrono::seconds(300));
  ASSERT_EQ(removed.status, 0) << Describe(removed);
  EXPECT_EQ(removed.err, "");
  EXPECT_TRUE(InOrder(removed.out, {"Удаление кластера...\n", "Удален узел\t{\"адрес\": \"" + n.addr + "\"}\n",
                                    "Успешно.\n"}))
      << removed.out;
  std::vector<std::string> programs;
  for (const auto& c : n.Calls())
    if (c.program == "kubeadm" || c.program == "reboot") programs.push_back(c.program);
  EXPECT_EQ(programs, (std::vector<std::string>{"kubeadm", "reboot"}));
  EXPECT_EQ(teste2e::ApiServerLeft(n), "") << "the API server outlived the removal";
  EXPECT_NE(env->Kubectl(oldKubeconfig, "get nodes -o name", &out), 0) << out;

  // The same command again into the same work directory.
  RunResult second = env->Run(install);
  ASSERT_EQ(second.status, 0) << Describe(second);
  EXPECT_EQ(second.err, "");
  EXPECT_TRUE(InOrder(second.out, {"Инициализация первого узла кластера " + n.hostname + " успешно\n",
                                   "\nКластер успешно развернут\nДля подключения используйте ключ " + kubeconfig +
                                       "\n"}))
      << second.out;
  EXPECT_NE(ApiServerPid(n), firstServer) << "the first cluster's API server serves the second";
  EXPECT_NE(testlab::ReadLocalFile(kubeconfig), testlab::ReadLocalFile(oldKubeconfig));

  // The first run's files were set aside, not deleted: one subdirectory only its owner
  // may enter, named in the run's output, holds them byte for byte.
  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(workdir))
    if (e.is_directory()) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u) << second.out;
  EXPECT_EQ(fs::status(kept[0]).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_NE(second.out.find("Файлы прежнего запуска перенесены в " +
                            (fs::path(workdir).lexically_normal() / kept[0].filename()).string()),
            std::string::npos)
      << second.out;
  EXPECT_EQ(testlab::ReadLocalFile((kept[0] / "clusteradmin.conf").string()), testlab::ReadLocalFile(oldKubeconfig));
  EXPECT_EQ(testlab::ReadLocalFile((kept[0] / "config.yml").string()), firstClusterFile);

  // The new administrator's kubeconfig reaches the new cluster as the administrator.
  EXPECT_EQ(env->Kubectl(kubeconfig, "get nodes -o name", &out), 0) << out;
  EXPECT_EQ(out, "node/" + n.hostname + "\n");
  EXPECT_EQ(env->Kubectl(kubeconfig, "get clusterrolebinding rb-cluster-admin-ordan -o jsonpath={.subjects[0].name}",
                         &out),
            0)
      << out;
  EXPECT_EQ(out, "ordan");
  // The first cluster's credentials are of another CA: they do not trust the new server.
  EXPECT_NE(env->Kubectl(oldKubeconfig, "get nodes -o name", &out), 0) << out;
  EXPECT_NE(out.find("certificate signed by unknown authority"), std::string::npos) << out;
}

}  // namespace
