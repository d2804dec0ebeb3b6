// Interrupted runs as an administrator meets them: the built program as a separate
// process gets SIGINT at a given line of an installation on the lab, SIGTERM at a
// prompt in a real terminal (tmux), Ctrl+C at the removal question with its output
// piped. Each ends with status 1 and the interrupt in its message, leaves no temporary
// copy in the SSH account's home on the nodes and the terminal as it was, and the run
// the user's guide names as the way back succeeds.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lab/e2e.h"
#include "lab/e2e_checks.h"
#include "util/format.h"
#include "util/text.h"

namespace {

namespace fs = std::filesystem;
using teste2e::Describe;
using teste2e::Env;
using teste2e::RunResult;
using testlab::Node;

constexpr const char* kNoRegistryCheck = "dev-registry.ordan.example";

using testlab::ReadLocalFile;

// The temporary copies in the SSH account's home on the node.
std::string StagingCopies(const Node& n) {
  std::string out;
  EXPECT_EQ(n.Exec(std::string("cd /home/") + testlab::Lab::kSudoUser + " && ls -A | grep '^\\.ordctl-' || true", &out), 0);
  return out;
}

// A bash script in a tmux pane of its own server; the server goes with the object.
class Pane {
 public:
  Pane(const std::string& dir, const std::string& home, const std::string& script) : dir_(dir), home_(home) {
    socket_ = util::Sprintf("ordint-%d-%d", static_cast<int>(getpid()), serial_++);
    const std::string path = dir + "/" + socket_ + ".sh";
    std::ofstream(path) << script << "\nexec sleep 600\n";
    started_ = Tmux({"new-session", "-d", "-s", "p", "-x", "160", "-y", "50", "bash " + util::ShellQuote(path)}).status == 0;
  }
  ~Pane() { (void)Tmux({"kill-server"}); }
  bool started() const { return started_; }
  std::string Screen() { return Tmux({"capture-pane", "-p", "-J", "-S", "-", "-t", "p"}).out; }
  bool WaitFor(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  void Keys(const std::string& key) { (void)Tmux({"send-keys", "-t", "p", key}); }
  // "1" when the terminal shows its cursor.
  std::string CursorShown() { return util::TrimSpace(Tmux({"display-message", "-p", "-t", "p", "#{cursor_flag}"}).out); }

 private:
  RunResult Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"-L", socket_, "-f", "/dev/null"});
    return teste2e::RunProgram("/usr/bin/tmux", args, home_, dir_, std::chrono::seconds(10));
  }
  static inline std::atomic<int> serial_{0};
  std::string dir_, home_, socket_;
  bool started_ = false;
};

// The pane's script around one run of the program: the terminal's settings before and
// after it, its process id, and its exit status (of the program, not of a pipe's end).
std::string AroundRun(const std::string& dir, const std::vector<std::string>& args, const std::string& pipeTo = "") {
  const std::string d = util::ShellQuote(dir);
  return "cd " + d + " || exit 1\nstty -a > before.txt\n" +
         "sh -c 'echo $$ > pid; exec \"$@\"' sh " + teste2e::QuoteArgs(args) + pipeTo + "\n" +
         "echo \"STATUS=${PIPESTATUS[0]}\"\nstty -a > after.txt\n";
}

pid_t PidIn(const std::string& dir) { return static_cast<pid_t>(std::atoi(ReadLocalFile(dir + "/pid").c_str())); }

// SIGINT during the preparation of the nodes: status 1 within seconds, the step and the
// interrupt in the message, no copy left on the node; the same command line again
// installs. On that cluster, Ctrl+C at the removal question with the output piped ends
// the command with the interrupt and status 1, and removes nothing.
TEST(InterruptE2E, InstallInterruptedThenRunAgainThenPipedRemovalInterrupted) {
  REQUIRE_ENV(env, 1);
  const Node& node = env->lab().node(0);
  const std::string workdir = env->Path("interrupted");
  const auto args = env->InstallArgs("cluster", {node.addr}, {},
                                     {"--cluster-name", "intr", "--ha-type", "single", "--ingress-vip", "10.213.7.245",
                                      "--workdir", workdir});
  // A copy a run killed outright left behind, older than the runs below.
  std::string out;
  ASSERT_EQ(node.Exec(std::string("cd /home/") + testlab::Lab::kSudoUser +
                          " && touch -d '2001-02-03' .ordctl-00dead00-nci.json && chown " + testlab::Lab::kSudoUser +
                          " .ordctl-00dead00-nci.json",
                      &out),
            0)
      << out;

  // A moment after the preparation began (it takes about a second on the lab): the
  // agent's commands are in flight on the node.
  static constexpr double kDelay = 0.4;
  double sentAt = -1;
  RunResult r = env->Run(args, std::chrono::seconds(240), [&](pid_t pid, const RunResult::Line& line) {
    if (sentAt < 0 && line.text == "Настройка узлов") {
      sentAt = line.at + kDelay;
      std::thread([pid] {
        std::this_thread::sleep_for(std::chrono::duration<double>(kDelay));
        ::kill(pid, SIGINT);
      }).detach();
    }
  });
  ASSERT_GE(sentAt, 0) << Describe(r);
  EXPECT_EQ(r.status, 1) << Describe(r);
  EXPECT_LT(r.wallSeconds - sentAt, 5.0) << Describe(r);
  EXPECT_TRUE(util::HasPrefix(r.err, "Error: ошибка инсталляции кластера ошибка установки: ошибка подготовки узлов ")) << r.err;
  EXPECT_NE(r.err.find("прервано пользователем"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Кластер успешно развернут"), std::string::npos) << r.out;
  const std::string left = StagingCopies(node);
  EXPECT_TRUE(left.empty() || left == ".ordctl-00dead00-nci.json\n") << left;

  // The way back: the same command line.
  RunResult again = env->Run(args);
  ASSERT_EQ(again.status, 0) << Describe(again);
  EXPECT_NE(again.out.find("Кластер успешно развернут"), std::string::npos) << again.out;
  EXPECT_EQ(StagingCopies(node), "");

  // The removal question with the output piped to tee, as an administrator keeps a log;
  // Ctrl+C from the terminal ends tee too, so the program's later writes find no reader.
  const std::string dir = env->Path("piped");
  fs::create_directories(dir);
  std::vector<std::string> remove = {Env::DefaultProgram(), "remove", "cluster", "--ssh-user", testlab::Lab::kSudoUser,
                                     "--ssh-private-key", env->keyPath(), "--workdir", workdir};
  Pane pane(dir, env->home(), AroundRun(dir, remove, " | tee removal.log"));
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.WaitFor("Введите номер варианта (1-2):")) << pane.Screen();
  pane.Keys("C-c");
  ASSERT_TRUE(pane.WaitFor("STATUS=", std::chrono::seconds(10))) << pane.Screen();
  const std::string screen = pane.Screen();
  EXPECT_NE(screen.find("Error: ошибка удаления кластера прервано пользователем\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("STATUS=1\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Удаление кластера..."), std::string::npos) << screen;
  std::string kubeadm;
  for (const auto& call : node.Calls())
    if (call.program == "kubeadm" && !call.args.empty() && call.args[0] == "reset") kubeadm = "reset called";
  EXPECT_EQ(kubeadm, "");
}

// Runs `args` and sends SIGINT `delay` seconds after the first line of standard output
// that contains `line`; *sentAt is then the time of the signal after the start (-1
// when the line never came).
RunResult InterruptAt(const Env& env, const std::vector<std::string>& args, const std::string& line, double delay,
                      double* sentAt) {
  *sentAt = -1;
  return env.Run(args, std::chrono::seconds(240), [&, delay, sentAt](pid_t pid, const RunResult::Line& l) {
    if (*sentAt >= 0 || l.text.find(line) == std::string::npos) return;
    *sentAt = l.at + delay;
    std::thread([pid, delay] {
      std::this_thread::sleep_for(std::chrono::duration<double>(delay));
      ::kill(pid, SIGINT);
    }).detach();
  });
}

int KubeadmResets(const Node& n) {
  int count = 0;
  for (const auto& call : n.Calls()) count += call.program == "kubeadm" && !call.args.empty() && call.args[0] == "reset";
  return count;
}

// SIGINT in the later steps of an installation of a master and a worker, each followed
// by the way back the user's guide gives: during `kubeadm init` (before the cluster's
// API was used, so the removal resets the nodes the installation recorded), during the
// joins (the removal learns the nodes from the running cluster), and during the wait
// for the services (nothing to do: the cluster is complete). Each interrupted run ends
// with status 1 within seconds, its message naming the step and the interrupt, and
// leaves no temporary copy on either node.
TEST(InterruptE2E, LaterStepsInterruptedThenTheWayBack) {
  REQUIRE_ENV(env, 2);
  const Node& master = env->lab().node(0);
  const Node& worker = env->lab().node(1);
  const std::string workdir = env->Path("later");
  const auto args = env->InstallArgs("cluster", {master.addr}, {worker.addr},
                                     {"--cluster-name", "later", "--ha-type", "single", "--ingress-vip", "10.213.7.244",
                                      "--workdir", workdir, "--debug"});
  const std::vector<std::string> remove = {"remove", "cluster", "--force", "--ssh-user", testlab::Lab::kSudoUser,
                                           "--ssh-private-key", env->keyPath(), "--workdir", workdir};
  const std::string kubeconfig = workdir + "/clusteradmin.conf";
  const std::string installFailed = "Error: ошибка инсталляции кластера ";
  struct Step {
    const char* name;
    const char* line;  // the line of standard output the signal follows
    double delay;
    std::vector<std::string> messages;  // the error names one of these after installFailed
  } steps[] = {
      {"kubeadm init", "init-конфигурация кластера", 0.3,
       {"ошибка установки: ошибка инициализации кластера: ",
        "ошибка установки: ошибка создания конфигурации для подключения к кластеру: ",
        "ошибка установки: не могу подключиться к кластеру с заданной конфигурацией"}},
      {"joins", "Добавление узлов в кластер", 0.3,
       {"ошибка установки: ошибка получения сертификатов кластера: ",
        "ошибка установки: ошибка добавления узлов в кластер: "}},
      {"services wait", "Статус установки системных сервисов:", 0,
       {"ошибка ожидания запуска сервисов: прервано пользователем"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    double sentAt = -1;
    RunResult r = InterruptAt(*env, args, step.line, step.delay, &sentAt);
    ASSERT_GE(sentAt, 0) << Describe(r);
    std::printf("%s: interrupted %.1f s after the start, ended %.2f s later\n", step.name, sentAt,
                r.wallSeconds - sentAt);
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_LT(r.wallSeconds - sentAt, 5.0) << Describe(r);
    const std::string err = teste2e::AfterFirstContact(r.err);
    bool named = false;
    for (const auto& m : step.messages) named = named || util::HasPrefix(err, installFailed + m);
    EXPECT_TRUE(named) << err;
    EXPECT_NE(err.find("прервано пользователем"), std::string::npos) << err;
    EXPECT_EQ(r.out.find("Кластер успешно развернут"), std::string::npos) << r.out;
    EXPECT_EQ(StagingCopies(master), "");
    EXPECT_EQ(StagingCopies(worker), "");

    if (std::string(step.name) == "services wait") {
      // The cluster stands with both nodes; its services keep starting by themselves.
      std::string nodes;
      ASSERT_EQ(env->Kubectl(kubeconfig, "get nodes -o name", &nodes), 0) << nodes;
      EXPECT_EQ(nodes, "node/node1\nnode/node2\n");
      continue;
    }
    // The way back: the removal, then the same command line (the next step's run).
    const bool apiUsed = fs::exists(kubeconfig);
    // Stopped in init, the run never reached the cluster's API: the removal must take
    // the nodes the installation recorded.
    if (std::string(step.name) == "kubeadm init") {
      EXPECT_FALSE(apiUsed);
    }
    const int resets = KubeadmResets(master);
    RunResult removed = env->Run(remove);
    ASSERT_EQ(removed.status, 0) << Describe(removed);
    EXPECT_NE(removed.out.find("Успешно."), std::string::npos) << removed.out;
    EXPECT_EQ(removed.out.find("установка кластера не была завершена") == std::string::npos, apiUsed) << removed.out;
    EXPECT_EQ(KubeadmResets(master), resets + 1);
    EXPECT_EQ(StagingCopies(master), "");
  }
}

// SIGTERM (a service manager, a closed session) at a text prompt and at a selection
// list: status 1 with the interrupt in the message, and the terminal as `stty -a`
// showed it before the run, with its cursor shown.
TEST(InterruptE2E, TerminatedAtPromptsLeavesTheTerminalAsItWas) {
  char tmpl[] = "/tmp/ordctl-interrupt-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string base = tmpl;
  const std::string home = base + "/home";
  fs::create_directories(home + "/.ssh");
  std::ofstream(home + "/.ssh/id_ed25519") << "not a key\n";
  struct Case {
    std::vector<std::string> options;
    std::string shown;
  } cases[] = {
      {{}, "Введите название кластера [ordan-cluster]: "},
      {{"--cluster-name", "demo", "--ssh-user", "root", "--ssh-private-key", home + "/.ssh/id_ed25519"}, "> Одноузловой"},
  };
  int i = 0;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.shown);
    const std::string dir = base + "/" + std::to_string(i++);
    fs::create_directories(dir);
    std::vector<std::string> cmd = {"env", "-i", "HOME=" + home, "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                    Env::DefaultProgram(), "install", "cluster", "--interactive", "--registry",
                                    kNoRegistryCheck};
    cmd.insert(cmd.end(), tc.options.begin(), tc.options.end());
    Pane pane(dir, home, AroundRun(dir, cmd));
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(pane.WaitFor(tc.shown, std::chrono::seconds(20))) << pane.Screen();
    ASSERT_GT(PidIn(dir), 0);
    ASSERT_EQ(::kill(PidIn(dir), SIGTERM), 0);
    ASSERT_TRUE(pane.WaitFor("STATUS=", std::chrono::seconds(5))) << pane.Screen();
    const std::string screen = pane.Screen();
    EXPECT_NE(screen.find("STATUS=1\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Error: ошибка инсталляции кластера некорректные параметры: прервано пользователем\n"),
              std::string::npos)
        << screen;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // after.txt is written after the status line
    EXPECT_FALSE(ReadLocalFile(dir + "/before.txt").empty());
    EXPECT_EQ(ReadLocalFile(dir + "/after.txt"), ReadLocalFile(dir + "/before.txt"));
    EXPECT_EQ(pane.CursorShown(), "1");
  }
  fs::remove_all(base);
}

}  // namespace
