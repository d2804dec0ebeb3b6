// `ordctl install node` and `ordctl remove cluster` as an administrator runs them, on a
// cluster that `ordctl install cluster` installed on lab nodes: the built program as a
// separate process, a registry on loopback, a home directory of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "lab/e2e.h"
#include "lab/e2e_checks.h"
#include "util/format.h"
#include "util/text.h"

namespace {

namespace fs = std::filesystem;
using teste2e::Describe;
using teste2e::Env;
using teste2e::Exited;
using teste2e::InOrder;
using teste2e::RunResult;
using testlab::Node;

// Ingress VIPs: values for kube-vip only, never bound to an interface.
constexpr const char* kAddIngressVIP = "10.213.7.243";
constexpr const char* kRemoveIngressVIP = "10.213.7.244";

// The calls of a program on a node ("kubeadm", "reboot", ...), with the first argument.
std::vector<testlab::Call> CallsOf(const Node& n, const std::string& program, const std::string& first = "") {
  std::vector<testlab::Call> out;
  for (const auto& c : n.Calls())
    if (c.program == program && (first.empty() || (!c.args.empty() && c.args[0] == first))) out.push_back(c);
  return out;
}

void ClearCalls(const Env& env) {
  for (const auto& n : env.lab().nodes()) n.ClearCalls();
}

void Script(const Node& n, const std::string& name, const std::string& content) {
  std::string out;
  ASSERT_EQ(n.Exec("printf %s " + util::ShellQuote(content) + " > /var/lib/ordlab/standin/" + name, &out), 0) << out;
}

void NodeShell(const Node& n, const std::string& command) {
  std::string out;
  ASSERT_EQ(n.Exec(command, &out), 0) << n.name << ": " << command << "\n" << out;
}

// The cluster's Node names by the real kubectl, sorted; nullopt when it does not answer.
std::optional<std::set<std::string>> ClusterNodes(const Env& env, const std::string& kubeconfig) {
  std::string out;
  if (env.Kubectl(kubeconfig, "get nodes -o name", &out) != 0) return std::nullopt;
  std::set<std::string> names;
  for (const auto& line : util::Split(util::TrimSpace(out), "\n"))
    if (!line.empty()) names.insert(line.substr(line.find('/') + 1));
  return names;
}

std::vector<std::string> InstallCluster(const Env& env, const std::vector<std::string>& masters,
                                        const std::vector<std::string>& workers, const std::string& workdir,
                                        const std::string& ingressVIP) {
  return env.InstallArgs("cluster", masters, workers,
                         {"--cluster-name", "e2e", "--ha-type", "single", "--ingress-vip", ingressVIP, "--workdir",
                          workdir});
}

std::vector<std::string> InstallNode(const Env& env, const std::string& workdir, const std::vector<std::string>& workers) {
  return {"install", "node", "--ssh-user", testlab::Lab::kSudoUser, "--ssh-private-key", env.keyPath(),
          "--workdir", workdir, "--worker-nodes", util::Join(workers, ",")};
}

std::vector<std::string> RemoveCluster(const Env& env, const std::string& workdir, std::vector<std::string> extra) {
  std::vector<std::string> args = {"remove", "cluster", "--ssh-user", testlab::Lab::kSudoUser, "--ssh-private-key",
                                   env.keyPath(), "--workdir", workdir};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// A run of the program in a terminal of its own (tmux, with a server of its own): the
// keys are typed once `question` is on the screen; the screen and the exit status
// are read when the program ended.
struct TerminalRun {
  int status = -1;
  std::string asked;   // the screen when the question showed
  std::string screen;  // the screen at the end
};

TerminalRun RunInTerminal(const Env& env, const std::string& name, const std::vector<std::string>& args,
                          const std::string& question, const std::vector<std::string>& keys) {
  TerminalRun r;
  const std::string tmux = "tmux -S " + util::ShellQuote(env.Path(name + ".tmux"));
  std::vector<std::string> command = {"env", "-i", "HOME=" + env.home(), "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                      Env::DefaultProgram()};
  command.insert(command.end(), args.begin(), args.end());
  // The status stays on the screen: the pane lives on until the server is killed.
  const std::string shell = teste2e::QuoteArgs(command) + "; echo ordctl-status=$?; exec sleep 600";
  std::string out;
  if (testlab::RunLocal(tmux + " new-session -d -x 200 -y 50 -c " + util::ShellQuote(env.home()) + " " +
                            util::ShellQuote(shell),
                        &out) != 0) {
    r.screen = "tmux: " + out;
    return r;
  }
  auto screen = [&] {
    std::string text;
    (void)testlab::RunLocal(tmux + " capture-pane -p -J -S -", &text);
    return text;
  };
  auto waitFor = [&](const std::string& text) {
    for (int i = 0; i < 600; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  if (waitFor(question)) {
    r.asked = screen();
    std::vector<std::string> send = {"send-keys"};
    send.insert(send.end(), keys.begin(), keys.end());
    (void)testlab::RunLocal(tmux + " " + teste2e::QuoteArgs(send), &out);
    if (waitFor("ordctl-status=")) {
      r.screen = screen();
      const size_t at = r.screen.find("ordctl-status=");
      r.status = std::atoi(r.screen.c_str() + at + std::string("ordctl-status=").size());
    }
  }
  if (r.screen.empty()) r.screen = screen();
  (void)testlab::RunLocal(tmux + " kill-server", &out);
  return r;
}

// Every file of the work directory with its content.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    out[e.path().filename().string()] = testlab::ReadLocalFile(e.path().string());
  return out;
}

// Workers joined to a single-node cluster, then the cluster removed with one of them
// switched off. The runs: a duplicate beside a host that cannot be reached; three new
// workers whose second fails to join; a dry run; a new run with a repeated address
// that joins the rest; the identical run with nothing left to add.
TEST(DayTwoE2E, InstallNodeThenRemoveWithWorkerOff) {
  REQUIRE_ENV(env, 4);
  const auto& lab = env->lab();
  const Node &master = lab.node(0), &x = lab.node(1), &y = lab.node(2), &z = lab.node(3);
  const std::string workdir = env->Path("add");
  const std::string kubeconfig = workdir + "/clusteradmin.conf";
  {
    // The command has no cluster name to fall back on: a work directory must be given.
    RunResult r = env->Run({"install", "node", "--ssh-user", testlab::Lab::kSudoUser, "--ssh-private-key",
                            env->keyPath(), "--worker-nodes", x.addr});
    EXPECT_EQ(r.err, "Error: ошибка добавления узла в кластер ошибка проверки параметра workdir: должен быть задан "
                     "параметр cluster-name\n")
        << Describe(r);
    EXPECT_TRUE(x.Calls().empty());
  }
  {
    RunResult r = env->Run(InstallCluster(*env, {master.addr}, {}, workdir, kAddIngressVIP));
    ASSERT_EQ(r.status, 0) << Describe(r);
  }
  const auto files = Snapshot(workdir);
  ASSERT_TRUE(files.count("config.yml"));

  // A duplicate beside a host that refuses the key: the failure to read the facts is
  // reported (duplicates are not judged on facts that could not all be read), nothing joined.
  {
    ClearCalls(*env);
    NodeShell(x, "mv /home/ordadmin/.ssh/authorized_keys /home/ordadmin/.ssh/authorized_keys.off");
    RunResult r = env->Run(InstallNode(*env, workdir, {y.addr, y.addr, x.addr}));
    NodeShell(x, "mv /home/ordadmin/.ssh/authorized_keys.off /home/ordadmin/.ssh/authorized_keys");
    EXPECT_TRUE(Exited(r, 1, "Error: ошибка добавления узла в кластер ошибка проверки узла: "));
    EXPECT_NE(r.err.find("ошибка установки ORDD на узле " + x.addr), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("узлы должны быть уникальны"), std::string::npos) << r.err;
    EXPECT_TRUE(CallsOf(y, "kubeadm").empty());
    EXPECT_FALSE(fs::exists(y.HostPath("/etc/ordd/nci.json")));
    EXPECT_EQ(ClusterNodes(*env, kubeconfig), (std::set<std::string>{master.hostname}));
  }

  // The second of three new workers fails to join: the first stays, the third is not joined.
  const std::vector<std::string> three = {x.addr, y.addr, z.addr};
  {
    ClearCalls(*env);
    Script(y, "kubeadm.join.err", "error execution phase preflight: couldn't validate the identity of the API Server\n");
    Script(y, "kubeadm.join.rc", "1");
    RunResult r = env->Run(InstallNode(*env, workdir, three));
    EXPECT_TRUE(Exited(r, 1,
                       "Error: ошибка добавления узла в кластер ошибка добавления узла в кластер: "
                       "ошибка выполнения команды добавления узла в кластер: "));
    EXPECT_NE(r.err.find("couldn't validate the identity of the API Server"), std::string::npos) << r.err;
    EXPECT_TRUE(InOrder(r.out, {
                                   "Настройка узлов\n",
                                   "Добавление узлов в кластер e2e\n",
                                   "Узлы для добавления в кластер: [" + x.addr + " " + y.addr + " " + z.addr + "]\n",
                                   "Узел " + master.hostname + " [" + master.addr +
                                       "] уже существует в кластере e2e с ролью master\n",
                                   "Добавлен узел " + x.hostname + " [" + x.addr + "] с ролью worker\n",
                               }))
        << r.out;
    EXPECT_EQ(r.out.find("Добавлен узел " + y.hostname), std::string::npos) << r.out;
    EXPECT_EQ(CallsOf(x, "kubeadm", "join").size(), 1u);
    EXPECT_EQ(CallsOf(y, "kubeadm", "join").size(), 1u);
    EXPECT_TRUE(CallsOf(z, "kubeadm").empty());
    EXPECT_TRUE(CallsOf(master, "kubeadm", "join").empty());
    EXPECT_EQ(ClusterNodes(*env, kubeconfig), (std::set<std::string>{master.hostname, x.hostname}));
    NodeShell(y, "rm -f /var/lib/ordlab/standin/kubeadm.join.*");
  }

  // A dry run checks the hosts and shows what would be added, and joins nothing.
  const std::vector<std::string> rest = {y.addr, z.addr, y.addr};
  {
    ClearCalls(*env);
    auto args = InstallNode(*env, workdir, rest);
    args.push_back("--dry-run");
    RunResult r = env->Run(args);
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_NE(r.out.find("Узлы для добавления в кластер: [" + y.addr + " " + z.addr + " " + y.addr + "]\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Добавлен узел"), std::string::npos) << r.out;
    for (const auto& n : lab.nodes()) EXPECT_TRUE(CallsOf(n, "kubeadm").empty()) << n.name;
    EXPECT_EQ(ClusterNodes(*env, kubeconfig), (std::set<std::string>{master.hostname, x.hostname}));
  }

  // A new run with an address given twice: the rest joined, each once; the members
  // of the cluster reported as existing.
  {
    ClearCalls(*env);
    RunResult r = env->Run(InstallNode(*env, workdir, rest));
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.err, "");
    // The new workers come first in the list, the cluster's own after them.
    EXPECT_TRUE(InOrder(r.out, {
                                   "Узел " + master.hostname + " [" + master.addr +
                                       "] уже существует в кластере e2e с ролью master\n",
                                   "Добавлен узел " + y.hostname + " [" + y.addr + "] с ролью worker\n",
                                   "Добавлен узел " + z.hostname + " [" + z.addr + "] с ролью worker\n",
                                   "Узел " + x.hostname + " [" + x.addr + "] уже существует в кластере e2e с ролью worker\n",
                               }))
        << r.out;
    EXPECT_EQ(CallsOf(y, "kubeadm", "join").size(), 1u);
    EXPECT_EQ(CallsOf(z, "kubeadm", "join").size(), 1u);
    EXPECT_TRUE(x.Calls().empty());
    EXPECT_EQ(ClusterNodes(*env, kubeconfig),
              (std::set<std::string>{master.hostname, x.hostname, y.hostname, z.hostname}));
  }

  // The identical run: nothing left to add, and no host is touched.
  {
    ClearCalls(*env);
    RunResult r = env->Run(InstallNode(*env, workdir, rest));
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "Все узлы уже добавлены в кластер e2e\n");
    for (const auto& n : lab.nodes()) EXPECT_TRUE(n.Calls().empty()) << n.name << " was touched";
  }
  // None of these runs wrote the work directory.
  EXPECT_EQ(Snapshot(workdir), files);

  // A worker switched off: its reset fails and is reported, the other nodes are still
  // reset, and the run fails with the collected error.
  ClearCalls(*env);
  NodeShell(x, "ip link set dev eth0 down");
  RunResult r = env->Run(RemoveCluster(*env, workdir, {"--force"}), std::chrono::seconds(300));
  NodeShell(x, "ip link set dev eth0 up");
  EXPECT_TRUE(Exited(r, 1,
                     "Error: ошибка удаления кластера невозможно удалить кластер: ошибка очистки узлов "
                     "кластера:1 error occurred:\n\t* ошибка выполнения комманды sudo kubeadm reset -f: "));
  EXPECT_TRUE(InOrder(r.out, {"Удаление кластера...\n", "Ошибка удаления узла\t{\"адрес\": \"" + x.addr + "\"",
                              "Удален узел\t{\"адрес\": \"" + master.addr + "\"}\n"}))
      << r.out;
  for (const Node* n : {&y, &z})
    EXPECT_NE(r.out.find("Удален узел\t{\"адрес\": \"" + n->addr + "\"}\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Успешно."), std::string::npos) << r.out;
  EXPECT_TRUE(x.Calls().empty());
  for (const Node* n : {&master, &y, &z}) {
    EXPECT_EQ(CallsOf(*n, "kubeadm", "reset").size(), 1u) << n->name;
    EXPECT_EQ(CallsOf(*n, "reboot").size(), 1u) << n->name;
  }
  EXPECT_EQ(Snapshot(workdir), files);
}

// One master and two workers: a dry run and a quiet run without --force change
// nothing; the forced removal resets the workers, then the master, one at a time with
// the pauses of the reset, and leaves the work directory as it was.
TEST(DayTwoE2E, RemoveCluster) {
  REQUIRE_ENV(env, 3);
  const auto& lab = env->lab();
  const Node &master = lab.node(0), &w1 = lab.node(1), &w2 = lab.node(2);
  const std::string workdir = env->Path("remove");
  const std::string kubeconfig = workdir + "/clusteradmin.conf";
  {
    RunResult r = env->Run(InstallCluster(*env, {master.addr}, {w1.addr, w2.addr}, workdir, kRemoveIngressVIP));
    ASSERT_EQ(r.status, 0) << Describe(r);
  }
  const std::set<std::string> members = {master.hostname, w1.hostname, w2.hostname};
  ASSERT_EQ(ClusterNodes(*env, kubeconfig), members);
  const auto files = Snapshot(workdir);

  // A dry run shows what would be removed, even with --force, and sends nothing.
  {
    ClearCalls(*env);
    RunResult r = env->Run(RemoveCluster(*env, workdir, {"--dry-run", "--force"}));
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_TRUE(InOrder(r.out, {"Удаление кластера и зачистка узлов.\n", "Имя кластера: e2e\n",
                                "Для удаления кластера выполните команду с параметром --dry-run=false\n"}))
        << r.out;
    EXPECT_EQ(r.out.find("Удаление кластера..."), std::string::npos) << r.out;
    for (const auto& n : lab.nodes()) EXPECT_TRUE(n.Calls().empty()) << n.name << " was touched";
  }
  // Quiet without --force: refused before anything is removed.
  {
    RunResult r = env->Run(RemoveCluster(*env, workdir, {"--quiet"}));
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_EQ(r.err,
              "Error: ошибка удаления кластера необходимо подтверждение удаления кластера, добавьте параметр "
              "--force=true\n");
    EXPECT_EQ(r.out, "");
    for (const auto& n : lab.nodes()) EXPECT_TRUE(n.Calls().empty()) << n.name << " was touched";
    EXPECT_EQ(ClusterNodes(*env, kubeconfig), members);
  }

  // In a terminal: the question with its items and help line; "Нет" ends the run with
  // status 0, Ctrl+C with status 1; nothing is removed either way.
  {
    ClearCalls(*env);
    const std::string help = "[↑/↓ или j/k — перемещение, Enter — выбор]";
    TerminalRun no = RunInTerminal(*env, "no", RemoveCluster(*env, workdir, {}), help, {"Down", "Enter"});
    EXPECT_TRUE(InOrder(no.asked, {"Удаление кластера и зачистка узлов.", "Имя кластера: e2e", "Удалить кластер:",
                                   "Да", "Нет", help}))
        << no.asked;
    EXPECT_EQ(no.status, 0) << no.screen;
    EXPECT_NE(no.screen.find("Операция не подтверждена. \n"), std::string::npos) << no.screen;
    EXPECT_EQ(no.screen.find("Удаление кластера..."), std::string::npos) << no.screen;
    TerminalRun interrupted = RunInTerminal(*env, "interrupt", RemoveCluster(*env, workdir, {}), help, {"C-c"});
    EXPECT_EQ(interrupted.status, 1) << interrupted.screen;
    EXPECT_NE(interrupted.screen.find("Error: ошибка удаления кластера прервано пользователем"), std::string::npos)
        << interrupted.screen;
    EXPECT_EQ(interrupted.screen.find("Удаление кластера..."), std::string::npos) << interrupted.screen;
    for (const auto& n : lab.nodes()) EXPECT_TRUE(n.Calls().empty()) << n.name << " was touched";
    EXPECT_EQ(ClusterNodes(*env, kubeconfig), members);
  }

  // What the node agent and the workloads left beside kubeadm's files, which kubeadm
  // reset leaves and the removal must clean itself.
  const std::vector<std::string> leftovers = {"/etc/kubernetes/secrets_encryption.yaml",
                                              "/etc/kubernetes/audit_policy.yaml",
                                              "/var/csi/rawfile/pvc-1/disk.img"};
  for (const auto& n : lab.nodes())
    for (const auto& p : leftovers) {
      fs::create_directories(fs::path(n.HostPath(p)).parent_path());
      std::ofstream(n.HostPath(p)) << "left\n";
    }
  ASSERT_NE(teste2e::ApiServerLeft(master), "") << "no API server on the master before the removal";

  // The removal, watched from outside: the control plane answers until the workers left.
  std::atomic<bool> done{false};
  auto removal = std::async(std::launch::async, [&] {
    RunResult r = env->Run(RemoveCluster(*env, workdir, {"--force"}), std::chrono::seconds(300));
    done = true;
    return r;
  });
  bool sawOnlyMaster = false;
  while (!done) {
    if (ClusterNodes(*env, kubeconfig) == std::set<std::string>{master.hostname}) sawOnlyMaster = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  RunResult r = removal.get();
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(sawOnlyMaster) << "the master never served a cluster without the workers";
  EXPECT_TRUE(InOrder(r.out, {"Удаление кластера и зачистка узлов.\n", "Имя кластера: e2e\n", "Удаление кластера...\n",
                              "Удален узел\t{\"адрес\": \"" + w1.addr + "\"}\n",
                              "Удален узел\t{\"адрес\": \"" + w2.addr + "\"}\n",
                              "Удален узел\t{\"адрес\": \"" + master.addr + "\"}\n", "Успешно.\n"}))
      << r.out;

  // Each node: kubeadm reset, the container clean-up and the reboot, at least 20 s
  // apart; the next node starts after the previous one rebooted.
  double previousReboot = 0;
  for (const Node* n : {&w1, &w2, &master}) {
    std::vector<std::string> programs;
    for (const auto& call : n->Calls())
      if (call.program == "kubeadm" || call.program == "crictl" || call.program == "reboot")
        programs.push_back(call.program + (call.args.empty() ? "" : " " + util::Join(call.args, " ")));
    EXPECT_EQ(programs, (std::vector<std::string>{"kubeadm reset -f", "crictl rm -a", "crictl rmi -a", "reboot"}))
        << n->name;
    auto reset = CallsOf(*n, "kubeadm", "reset");
    auto reboot = CallsOf(*n, "reboot");
    ASSERT_EQ(reset.size(), 1u) << n->name;
    ASSERT_EQ(reboot.size(), 1u) << n->name;
    EXPECT_GT(reset[0].time, previousReboot) << n->name;
    EXPECT_GE(reboot[0].time - reset[0].time, 20.0) << n->name;
    previousReboot = reboot[0].time;
    EXPECT_TRUE(fs::is_empty(n->HostPath("/etc/kubernetes"))) << n->name;
    EXPECT_FALSE(fs::exists(n->HostPath("/var/csi/rawfile"))) << n->name;
    EXPECT_EQ(teste2e::ApiServerLeft(*n), "") << n->name;
  }
  EXPECT_EQ(ClusterNodes(*env, kubeconfig), std::nullopt) << "the API server still answers";
  EXPECT_EQ(Snapshot(workdir), files);
}

}  // namespace
