// The work directory of an installed cluster as the built program leaves it when an
// administrator points another install at it: a dry run changes nothing there, and a
// real run keeps the earlier run's files in a subdirectory of their own. One lab: a
// live cluster on the first node, the later runs on the second. (A later successful
// run over a failed one's files: InstallE2E.SingleNode.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "lab/e2e.h"
#include "lab/e2e_checks.h"

namespace {

namespace fs = std::filesystem;
using teste2e::Describe;
using teste2e::Env;
using teste2e::InOrder;
using teste2e::RunResult;
using testlab::Node;

// Ingress VIPs: values only (kube-vip's ConfigMap), never bound, so no lock.
constexpr const char* kLiveIngressVIP = "10.213.7.233";
constexpr const char* kNewIngressVIP = "10.213.7.234";

constexpr const char* kDryRunDone = "\nПробный запуск завершен: кластер не развернут, файлы не записаны\n";
constexpr const char* kMoved = "Файлы прежнего запуска перенесены в ";

// Every entry of a directory: its mode and, for a file, its bytes.
struct Entry {
  mode_t mode = 0;
  std::string bytes;
  bool operator==(const Entry&) const = default;
};
std::map<std::string, Entry> Snapshot(const std::string& dir) {
  std::map<std::string, Entry> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    struct stat st {};
    Entry& entry = out[e.path().filename().string()];
    if (lstat(e.path().c_str(), &st) == 0) entry.mode = st.st_mode;
    if (S_ISREG(st.st_mode)) entry.bytes = testlab::ReadLocalFile(e.path().string());
  }
  return out;
}

std::vector<std::string> Names(const std::map<std::string, Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& [name, entry] : entries) out.push_back(name);
  return out;
}

// `install cluster` on one master with the ingress address on an external balancer,
// so a run writes all four of its files.
std::vector<std::string> Install(const Env& env, const Node& n, const std::string& name, const std::string& vip,
                                 const std::string& workdir, std::vector<std::string> extra = {}) {
  std::vector<std::string> options = {"--cluster-name", name,     "--ha-type", "single", "--ingress-vip",
                                      vip,              "--workdir", workdir,   "--use-external-ingress-lb"};
  options.insert(options.end(), extra.begin(), extra.end());
  return env.InstallArgs("cluster", {n.addr}, {}, options);
}

// The run, its wall time printed (the test's output shows where its time goes).
RunResult Timed(const Env& env, const char* what, const std::vector<std::string>& args) {
  RunResult r = env.Run(args);
  std::printf("[ run      ] %s %.1f s\n", what, r.wallSeconds);
  return r;
}

std::string NodesOf(const Env& env, const std::string& kubeconfig) {
  std::string out;
  EXPECT_EQ(env.Kubectl(kubeconfig, "get nodes -o name", &out), 0) << out;
  return out;
}

TEST(WorkDirE2E, DryRunChangesNothingAndARealRunKeepsTheEarlierFiles) {
  REQUIRE_ENV(env, 2);
  const Node& live = env->lab().node(0);
  const Node& fresh = env->lab().node(1);
  const std::string workdir = env->Path("live");
  {
    RunResult r = Timed(*env, "install", Install(*env, live, "live", kLiveIngressVIP, workdir));
    ASSERT_EQ(r.status, 0) << Describe(r);
  }
  const auto earlier = Snapshot(workdir);
  ASSERT_EQ(Names(earlier),
            (std::vector<std::string>{"clusteradmin.conf", "clusterconfig.yaml", "config.yml", "haproxy.cfg"}));

  // Dry runs into the live cluster's directory and into one that does not exist: the
  // agent installed and the node checked, the directories as they were, and no file
  // named (the success message's kubeconfig, the balancer file).
  for (const std::string& dir : {workdir, env->Path("none")}) {
    SCOPED_TRACE(dir);
    RunResult r = Timed(*env, "dry run", Install(*env, fresh, "other", kNewIngressVIP, dir, {"--dry-run"}));
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(InOrder(r.out, {"Выполняется установка модуля управления конфигурацией узлов\n", "Имя кластера: other\n"}))
        << r.out;
    EXPECT_GE(r.out.size(), std::string(kDryRunDone).size());
    EXPECT_EQ(r.out.substr(r.out.size() - std::string(kDryRunDone).size()), kDryRunDone) << r.out;
    EXPECT_EQ(r.out.find(dir), std::string::npos) << r.out;
    for (const char* name : {"clusteradmin.conf", "haproxy.cfg", "config.yml", "clusterconfig.yaml"})
      EXPECT_EQ(r.out.find(name), std::string::npos) << name << "\n" << r.out;
    EXPECT_FALSE(fs::exists(fresh.HostPath("/etc/kubernetes/admin.conf")));
  }
  EXPECT_TRUE(Snapshot(workdir) == earlier) << "the dry run changed the work directory";
  EXPECT_FALSE(fs::exists(env->Path("none")));
  EXPECT_EQ(NodesOf(*env, workdir + "/clusteradmin.conf"), "node/" + live.hostname + "\n");

  // A real run of another cluster into the same directory, whose kubeadm init fails
  // (the run an administrator repeats): the earlier run's files, byte for byte, in a
  // subdirectory (0700) named after the time of the run, the new run's files on top.
  std::string out;
  ASSERT_EQ(fresh.Exec("echo 1 > /var/lib/ordlab/standin/kubeadm.init.rc", &out), 0) << out;
  RunResult r = Timed(*env, "failing install", Install(*env, fresh, "other", kNewIngressVIP, workdir));
  EXPECT_EQ(r.status, 1) << Describe(r);
  EXPECT_EQ(r.err.rfind("Error: ошибка инсталляции кластера ошибка установки: ошибка инициализации кластера: ", 0), 0u)
      << Describe(r);
  const size_t movedAt = r.out.find(kMoved + workdir + "/");
  ASSERT_NE(movedAt, std::string::npos) << r.out;
  const size_t nameAt = movedAt + std::string(kMoved).size() + workdir.size() + 1;
  const std::string aside = r.out.substr(nameAt, r.out.find('\n', nameAt) - nameAt);
  EXPECT_TRUE(InOrder(r.out, {kMoved + workdir + "/" + aside + "\n", "Имя кластера: other\n",
                              "Инициализация первого узла кластера " + fresh.hostname + " ошибка"}))
      << r.out;
  const auto now = Snapshot(workdir);
  EXPECT_EQ(Names(now), (std::vector<std::string>{aside, "clusterconfig.yaml", "config.yml", "haproxy.cfg"}));
  ASSERT_TRUE(now.count(aside));
  EXPECT_TRUE(S_ISDIR(now.at(aside).mode));
  EXPECT_EQ(now.at(aside).mode & 07777, 0700u);
  EXPECT_TRUE(Snapshot(workdir + "/" + aside) == earlier) << "the earlier files were not kept as they were";
  EXPECT_NE(now.at("config.yml").bytes.find("clustername: other"), std::string::npos) << now.at("config.yml").bytes;

  // The kept kubeconfig still reaches the live cluster.
  EXPECT_EQ(NodesOf(*env, workdir + "/" + aside + "/clusteradmin.conf"), "node/" + live.hostname + "\n");
}

}  // namespace
