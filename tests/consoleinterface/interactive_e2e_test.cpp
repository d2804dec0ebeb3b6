// `ordctl install cluster --interactive` in a real terminal: the built program runs in
// a tmux pane of fixed size, the test types with send-keys and reads the screen with
// capture-pane. After the program ends the pane's shell prints its exit status and the
// terminal's settings. Piped answers and a closed standard input run without a terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clusterconfig/cluster.h"
#include "lab/e2e.h"
#include "util/format.h"
#include "util/text.h"

namespace {

namespace fs = std::filesystem;
using teste2e::Env;
using teste2e::RunResult;

// Every option of a run that needs no registry request.
constexpr const char* kNoRegistryCheck = "dev-registry.ordan.example";
constexpr const char* kErrorHead = "Error: ошибка инсталляции кластера некорректные параметры: ";

std::string TempDir(const std::string& name) {
  std::string tmpl = "/tmp/ordctl-interactive-" + name + "-XXXXXX";
  char* made = mkdtemp(tmpl.data());
  return made ? std::string(made) : std::string();
}

// A home directory with one private key and a known-hosts file.
std::string MakeHome(const std::string& base) {
  const std::string home = base + "/home";
  fs::create_directories(home + "/.ssh");
  std::ofstream(home + "/.ssh/id_ed25519") << "not a key\n";
  std::ofstream(home + "/.ssh/known_hosts");
  return home;
}

// Text as the pane shows it: the spaces at the end of each line are not told apart from
// cleared cells, so they are dropped (from the screen and from what is looked for).
std::string Trimmed(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') {
      size_t j = i;
      while (j < text.size() && text[j] == ' ') ++j;
      if (j == text.size() || text[j] == '\n') {
        i = j - 1;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

int Count(const std::string& text, const std::string& piece) {
  int n = 0;
  for (size_t at = 0; (at = text.find(piece, at)) != std::string::npos; at += piece.size()) ++n;
  return n;
}

// One tmux server with its own socket and one session of 160x50 running a shell script;
// the server goes away with the object, also when a test fails half-way.
class Tmux {
 public:
  // The session runs `command` (shell-quoted arguments) in `cwd`, then prints
  // "STATUS=<exit status>" and the terminal's local flags, and waits.
  static std::unique_ptr<Tmux> Start(const std::vector<std::string>& command, const std::string& home,
                                     const std::string& cwd, std::string* error) {
    static std::atomic<int> serial{0};
    std::unique_ptr<Tmux> t(new Tmux);
    t->socket_ = util::Sprintf("ordq-%d-%d", static_cast<int>(getpid()), serial++);
    t->home_ = home;
    t->cwd_ = cwd;
    const std::string script = cwd + "/pane-" + t->socket_ + ".sh";
    std::ofstream(script) << "cd " << util::ShellQuote(cwd) << " || exit 1\n"
                          << teste2e::QuoteArgs(command) << "\n"
                          << "echo \"STATUS=$?\"\n"
                          // only the flags a prompt changes, one per line: "icanon" or "-icanon"
                          << "stty -a | tr ' ;' '\\n\\n' | grep -E '^-?(icanon|echo|isig|iexten|icrnl|ixon)$' | "
                             "tr '\\n' ' ' | sed 's/^/TTY: /'\n"
                          << "echo\n"
                          << "exec sleep 600\n";
    // The history must hold a whole installation; it is fixed when the pane is made.
    RunResult r = t->Tmux_({"start-server", ";", "set-option", "-g", "history-limit", "20000", ";", "new-session",
                            "-d", "-s", "q", "-x", "160", "-y", "50", "sh " + util::ShellQuote(script)});
    t->started_ = true;
    if (r.status != 0) {
      *error = "tmux new-session: " + r.out + r.err;
      return nullptr;
    }
    return t;
  }
  ~Tmux() {
    if (started_) (void)Tmux_({"kill-server"});
  }

  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", "q"};
    args.insert(args.end(), keys.begin(), keys.end());
    (void)Tmux_(args);
  }
  void Type(const std::string& text) { (void)Tmux_({"send-keys", "-t", "q", "-l", text}); }

  // The whole pane with its history, wrapped lines joined.
  std::string Screen() { return Trimmed(Tmux_({"capture-pane", "-p", "-J", "-S", "-", "-t", "q"}).out); }

  // Polls the pane until `done` holds for its text; false at the limit.
  bool Until(const std::function<bool(const std::string&)>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done(Screen())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // Waits until `text` shows at least `times` times.
  bool WaitFor(const std::string& text, int times = 1, std::chrono::seconds limit = std::chrono::seconds(20)) {
    return Until([&](const std::string& s) { return Count(s, Trimmed(text)) >= times; }, limit);
  }
  // After the program ended: its exit status ("" while it runs).
  std::string Status() {
    const std::string s = Screen();
    const size_t at = s.rfind("STATUS=");
    return at == std::string::npos ? "" : s.substr(at + 7, s.find('\n', at) - at - 7);
  }
  // The terminal's flags after the program ended, e.g. "icanon echo isig ...".
  std::string TtyFlags() {
    (void)WaitFor("TTY: ", 1, std::chrono::seconds(10));
    const std::string s = Screen();
    const size_t at = s.rfind("TTY: ");
    return at == std::string::npos ? "" : s.substr(at + 5, s.find('\n', at) - at - 5);
  }

 private:
  Tmux() = default;
  RunResult Tmux_(std::vector<std::string> args) {
    args.insert(args.begin(), {"-L", socket_, "-f", "/dev/null"});
    return teste2e::RunProgram("/usr/bin/tmux", args, home_, cwd_, std::chrono::seconds(10));
  }

  std::string socket_, home_, cwd_;
  bool started_ = false;
};

// The terminal is back in its normal mode: line editing, echo and signal keys on.
void ExpectNormalTerminal(Tmux& t) {
  const std::string flags = " " + t.TtyFlags() + " ";
  for (const char* on : {" icanon ", " echo ", " isig ", " iexten ", " icrnl ", " ixon "})
    EXPECT_NE(flags.find(on), std::string::npos) << on << " in:" << flags;
}

#define START_TMUX(var, command, home, cwd)            \
  std::string var##_err;                               \
  auto var = Tmux::Start(command, home, cwd, &var##_err); \
  ASSERT_TRUE(var) << var##_err

// Ctrl+C in a text prompt and in a selection list: exit 1 with the interrupt inside the
// flow's message, and the terminal in its normal mode again.
TEST(InteractiveE2E, InterruptInTextAndList) {
  const std::string base = TempDir("interrupt");
  const std::string home = MakeHome(base);
  struct Case {
    std::vector<std::string> options;
    std::string waitFor;
    std::vector<std::string> keys;
  } cases[] = {
      {{}, "Введите название кластера [ordan-cluster]: ", {"a", "b"}},
      {{"--cluster-name", "demo", "--ssh-user", "root", "--ssh-private-key", home + "/.ssh/id_ed25519"},
       "> Одноузловой",
       {"Down"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.waitFor);
    std::vector<std::string> cmd = {Env::DefaultProgram(), "install", "cluster", "--interactive", "--registry",
                                    kNoRegistryCheck};
    cmd.insert(cmd.end(), tc.options.begin(), tc.options.end());
    START_TMUX(t, cmd, home, base);
    ASSERT_TRUE(t->WaitFor(tc.waitFor)) << t->Screen();
    t->Keys(tc.keys);
    t->Keys({"C-c"});
    ASSERT_TRUE(t->WaitFor("STATUS=")) << t->Screen();
    EXPECT_EQ(t->Status(), "1");
    EXPECT_NE(t->Screen().find(std::string(kErrorHead) + "прервано пользователем\n"), std::string::npos)
        << t->Screen();
    ExpectNormalTerminal(*t);
  }
  fs::remove_all(base);
}

// 128 workers are refused and the count asked again; a bad address shows the validator's
// message under the input while it is wrong and not once it is fixed.
TEST(InteractiveE2E, WorkerBoundAndLiveValidation) {
  const std::string base = TempDir("live");
  const std::string home = MakeHome(base);
  // The master is never contacted: the run ends at the first worker's address.
  std::vector<std::string> cmd = {Env::DefaultProgram(), "install", "cluster", "--interactive", "--registry",
                                  kNoRegistryCheck, "--cluster-name", "demo", "--ssh-user", "root",
                                  "--ssh-private-key", home + "/.ssh/id_ed25519", "--ha-type", "single",
                                  "--master-nodes", "127.0.0.1", "--api-endpoint", "127.0.0.1",
                                  "--use-external-ingress-lb", "--ingress", "apps.demo"};
  START_TMUX(t, cmd, home, base);
  const std::string count = "Введите количество рабочих узлов кластера: ";
  ASSERT_TRUE(t->WaitFor(count)) << t->Screen();
  t->Type("128");
  t->Keys({"Enter"});
  ASSERT_TRUE(t->WaitFor(count, 2)) << t->Screen();
  const std::string s = t->Screen();
  EXPECT_NE(s.find(Trimmed(count + "128\nзначение должно быть меньше 128\n" + count)), std::string::npos) << s;
  t->Type("1");
  t->Keys({"Enter"});
  const std::string addr = "Введите адрес для узла worker номер 1: ";
  ASSERT_TRUE(t->WaitFor(addr)) << t->Screen();
  const std::string message = ">> ошибка, введите корректный адрес узла";
  EXPECT_EQ(t->Screen().find(message), std::string::npos) << "no message before typing";
  t->Type("10.0.0.5_");
  ASSERT_TRUE(t->WaitFor(addr + "10.0.0.5_\n" + message)) << t->Screen();
  t->Keys({"Enter"});  // refused: the prompt stays open with its message
  t->Keys({"BSpace"});
  ASSERT_TRUE(t->Until([&](const std::string& v) {
    return v.find(Trimmed(addr + "10.0.0.5\n")) != std::string::npos && v.find(message) == std::string::npos;
  })) << t->Screen();
  EXPECT_EQ(Count(t->Screen(), Trimmed(addr)), 1) << "redrawn in place";
  t->Keys({"C-c"});
  ASSERT_TRUE(t->WaitFor("STATUS=")) << t->Screen();
  EXPECT_EQ(t->Status(), "1");
  EXPECT_NE(t->Screen().find(std::string(kErrorHead) + "ошибка ввода параметров кластера прервано пользователем\n"),
            std::string::npos)
      << t->Screen();
  ExpectNormalTerminal(*t);
  fs::remove_all(base);
}

// Without a terminal the answers are read as lines; when they run out the open question
// is named and the run fails at once.
TEST(InteractiveE2E, PipedAnswersAndClosedInput) {
  const std::string base = TempDir("piped");
  const std::string home = MakeHome(base);
  const std::string program = Env::DefaultProgram();
  struct Case {
    std::string input;  // "" = standard input is /dev/null
    std::string question;
    std::string shown;  // in standard output
  } cases[] = {
      {"", "Введите название кластера", "Введите название кластера [ordan-cluster]: \n"},
      {"Bad_Name\n", "Введите название кластера",
       "Введите название кластера [ordan-cluster]: Bad_Name\nполе clusterName должно соответствовать"},
      {"demo\n\n", "Выберите ssh-ключ для подключения к узлам кластера пользователя root",
       "  1) id_ed25519\n  2) указать другой путь к файлу\n"},
      {"\nordadmin\n2\n/nonexistent\n", "Введите путь к приватному ключу доступа к узлам кластера",
       "/nonexistent\nошибка, введите корретный путь\n"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.input);
    const std::string run = util::Join({util::ShellQuote(program), "install", "cluster", "--interactive",
                                        "--registry", kNoRegistryCheck},
                                       " ");
    const std::string line = tc.input.empty() ? "exec " + run : "printf %s " + util::ShellQuote(tc.input) + " | exec " + run;
    RunResult r = teste2e::RunProgram("/bin/sh", {"-c", line}, home, base, std::chrono::seconds(20));
    EXPECT_FALSE(r.timedOut);
    EXPECT_LT(r.wallSeconds, 10);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, std::string(kErrorHead) + "нет ответа на вопрос \"" + tc.question + "\": ввод закончен\n");
    EXPECT_NE(r.out.find(tc.shown), std::string::npos) << r.out;
  }
  fs::remove_all(base);
}

// The whole questionnaire for one master, answered with defaults, the user's name and
// the arrow keys, up to a finished installation.
TEST(InteractiveE2E, SingleNodeQuestionnaireInstalls) {
  if (auto why = testlab::Lab::Unavailable(); !why.empty()) TESTLAB_SKIP("lab unavailable: " + why);
  std::string err;
  auto env = Env::Start(1, &err);
  ASSERT_TRUE(env) << err;
  const auto& n = env->lab().node(0);
  const std::string workdir = env->Path("interactive");
  std::vector<std::string> cmd = {Env::DefaultProgram(), "install", "cluster", "--interactive", "--registry",
                                  env->registry(), "--workdir", workdir};
  START_TMUX(t, cmd, env->home(), env->home());
  struct Step {
    std::string waitFor;
    std::string type;
    std::vector<std::string> keys;
    int seconds = 20;
  } steps[] = {
      {"Введите название кластера [ordan-cluster]: ", "", {"Enter"}},
      {"Введите имя пользователя для доступа к узлам кластера [root]: ", testlab::Lab::kSudoUser, {"Enter"}},
      {"> id_ed25519", "", {"Enter"}},
      {"> Одноузловой", "", {"Enter"}},
      {"Введите адрес для узла master номер 1: ", n.addr, {"Enter"}},
      // the agent is installed and the node checked before the endpoint is asked
      {"Введите адрес API кластера [" + n.addr + "]: ", "", {"Enter"}, 90},
      {"Введите количество рабочих узлов кластера: ", "0", {"Enter"}},
      {"> Да", "", {"Down", "Enter"}},
      {"Введите Wildcard DNS-запись для ingress в формате apps.corporate.domain: ", "apps.interactive.example",
       {"Enter"}},
  };
  for (const auto& st : steps) {
    ASSERT_TRUE(t->WaitFor(st.waitFor, 1, std::chrono::seconds(st.seconds))) << st.waitFor << "\n" << t->Screen();
    if (!st.type.empty()) t->Type(st.type);
    t->Keys(st.keys);
  }
  ASSERT_TRUE(t->WaitFor("STATUS=", 1, std::chrono::seconds(240))) << t->Screen();
  const std::string screen = t->Screen();
  EXPECT_EQ(t->Status(), "0") << screen;
  for (const std::string& answered :
       {"Выберите ssh-ключ для подключения к узлам кластера пользователя " + std::string(testlab::Lab::kSudoUser) +
            ": id_ed25519",
        std::string("Выберите конфигурацию кластера: Одноузловой"),
        "Введите адрес API кластера [" + n.addr + "]: " + n.addr,
        std::string("Использовать внутренний балансировщик для Ingress контроллера: Нет"),
        std::string("Кластер успешно развернут")})
    EXPECT_NE(screen.find(Trimmed(answered)), std::string::npos) << answered << "\n" << screen;
  EXPECT_EQ(screen.find("балансировщик кластерного IP"), std::string::npos) << "the endpoint is the master itself";
  ExpectNormalTerminal(*t);

  auto saved = clusterconfig::ClusterConfigFromFile(workdir);
  ASSERT_TRUE(saved.ok()) << saved.error().message();
  EXPECT_EQ(saved->ServicesConfig.ClusterName, "ordan-cluster");
  EXPECT_EQ(saved->SSHUser, testlab::Lab::kSudoUser);
  EXPECT_EQ(saved->SSHPrivateKey, env->keyPath());
  EXPECT_EQ(saved->ControlplaneHAType, clusterconfig::ControlplaneType::SingleNode);
  EXPECT_EQ(saved->ServicesConfig.Ingress, "*.apps.interactive.example");
  EXPECT_FALSE(saved->ServicesConfig.IngressKeepalived);
  EXPECT_FALSE(saved->ServicesConfig.DeployKeepalived);
  std::string nodes;
  EXPECT_EQ(env->Kubectl(workdir + "/clusteradmin.conf", "get nodes -o name", &nodes), 0) << nodes;
  EXPECT_NE(nodes.find("node/" + n.hostname), std::string::npos) << nodes;
}

}  // namespace
