// Exit status, error lines, flow wrapping and the binding of options to the store.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "cmd/cli_fixture.h"
#include "cmd/config_store.h"
#include "cmd/errors.h"
#include "util/build_settings.h"
#include "util/text.h"

namespace {

using cmdtest::FakeFlows;
using cmdtest::RunCli;
using Args = std::vector<std::string>;
using List = std::vector<std::string>;

// Counts newlines, to check that an error takes exactly one line.
int Lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// Each command calls exactly one flow. On success stderr stays empty. On failure stderr holds only
// "Error: ", then the command's own prefix and the flow's message, and no usage is printed.
TEST(Execute, FlowErrorsAreWrappedPerCommand) {
  struct Case {
    Args args;
    std::string flow;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {{"install", "cluster"}, "InstallClusterFlow", "ошибка инсталляции кластера "},
      {{"install", "management"}, "InstallManagementFlow", "ошибка инсталляции кластера "},
      {{"install", "node"}, "AddNodesToCluster", "ошибка добавления узла в кластер "},
      {{"remove", "cluster"}, "RemoveClusterFlow", "ошибка удаления кластера "},
      {{"check", "kubebench", "--workdir", "w"}, "RunKubeBench", "ошибка запуска KubeBench: "},
      {{"check", "kubehunter", "--workdir=w"}, "RunKubeHunter", "ошибка запуска KubeHunter: "},
      {{"mirror", "install", "--address", "m"}, "MirrorInstall",
       "Ошибка инсталляции зеркала реестра образов и пакетов: "},
      {{"template"}, "PrepareTemplateFlow", "ошибка подготовки шаблона вм: "},
  };
  for (const auto& c : cases) {
    FakeFlows ok;
    auto r = RunCli(c.args, &ok);
    EXPECT_EQ(r.rc, 0) << c.flow << ": " << r.err;
    EXPECT_EQ(ok.ran, List{c.flow});
    EXPECT_EQ(r.err, "");

    FakeFlows failing;
    failing.result = util::Error::New("сбой узла");
    r = RunCli(c.args, &failing);
    EXPECT_EQ(r.rc, 1) << c.flow;
    EXPECT_EQ(r.err, "Error: " + c.prefix + "сбой узла\n");
    EXPECT_EQ(r.out, "") << "no usage after a failure";
  }
}

// Every case here fails in parsing or validation before a flow runs. The failures are an option of
// another command, a missing required option, a broken option group, an extra positional word, a
// bad bool value, or an option without its value.
TEST(Execute, ParserErrorsGiveOneErrorLineAndStatusOne) {
  struct Case {
    Args args;
    std::string contains;
  };
  const std::vector<Case> cases = {
      {{"install", "node", "--cluster-name", "x"}, "--cluster-name"},
      {{"install", "cluster", "--no-such"}, "--no-such"},
      {{"check", "kubebench"}, "\"workdir\""},
      {{"check", "kubehunter", "--output", "o"}, "\"workdir\""},
      {{"mirror", "install"}, "\"address\""},
      {{"mirror", "install", "--address", "m", "--local", "--ssh-user", "u", "--ssh-private-key", "k"},
       "[local ssh-user] were all set"},
      {{"mirror", "install", "--address", "m", "--ssh-user", "u", "--ssh-private-key", "k", "--local=true"},
       "[local ssh-user] were all set"},
      {{"mirror", "install", "--address", "m", "--ssh-user", "u"}, "missing [ssh-private-key]"},
      {{"mirror", "install", "--address", "m", "--ssh-private-key", "k"}, "missing [ssh-user]"},
      {{"version", "extra"}, "\"extra\""},
      {{"completion", "powershell"}, "\"powershell\""},
      {{"completion", "bash", "extra"}, "\"extra\""},
      {{"install", "cluster", "--debug=maybe"}, "\"maybe\""},
      {{"install", "cluster", "--workdir"}, "--workdir"},
      {{"remove", "cluster", "--cluster-name=x"}, "--cluster-name"},
      {{"template", "-x"}, "'x'"},
  };
  for (const auto& c : cases) {
    FakeFlows flows;
    auto r = RunCli(c.args, &flows);
    // args.back() names the failing case in the output.
    EXPECT_EQ(r.rc, 1) << c.args.back();
    EXPECT_TRUE(flows.ran.empty()) << c.args.back() << ": the flow must not run";
    EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(c.contains), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// A suggestion follows a blank line after the error. "zzzzzz" is close to no name, so it gets
// none.
TEST(Execute, MistypedCommandsGetSuggestions) {
  auto r = RunCli({"instal"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "Error: unknown command \"instal\" for \"ordctl\"\n\nDid you mean this?\n\tinstall\n");
  r = RunCli({"install", "clustr"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("for \"ordctl install\"\n\nDid you mean this?\n\tcluster\n"), std::string::npos) << r.err;
  // A prefix suggests every command it starts.
  r = RunCli({"check", "kube"});
  EXPECT_NE(r.err.find("\tkubebench\n\tkubehunter\n"), std::string::npos) << r.err;
  r = RunCli({"zzzzzz"});
  EXPECT_EQ(r.err, "Error: unknown command \"zzzzzz\" for \"ordctl\"\n");
}

// onRun reads the store while the flow runs, after the command has bound its options.
TEST(Execute, InstallClusterBindsItsOptionsWithDefaults) {
  FakeFlows flows;
  std::map<std::string, std::string> text;
  std::map<std::string, bool> flags;
  std::map<std::string, List> lists;
  flows.onRun = [&] {
    for (const char* k : {"ssh-user", "ssh-private-key", "workdir", "cluster-name", "ha-type", "api-endpoint",
                          "ingress", "ingress-vip", "registry", "timezone", "ntp-servers", "monitoring-endpoint",
                          "pod-subnet", "service-subnet", "force", "address"})
      text[k] = cmd::GetString(k);
    for (const char* k : {"dry-run", "debug", "quiet", "skip-check", "selinux", "use-external-kubeapi-lb",
                          "use-external-ingress-lb", "interactive", "secure"})
      flags[k] = cmd::GetBool(k);
    for (const char* k : {"master-nodes", "worker-nodes", "enabled-system-services", "disabled-system-services"})
      lists[k] = cmd::GetStringSlice(k);
  };
  // --ssh-user given before "cluster" still reaches the store. Repeated list options add up, so
  // "m1,m2" and "m3" give three nodes. "--worker-nodes=" gives an empty list, and "--quiet=false"
  // sets false explicitly.
  auto r = RunCli({"install", "--ssh-user", "admin", "cluster", "--master-nodes", "m1,m2", "--master-nodes=m3",
                "--worker-nodes=", "--debug", "--quiet=false", "--selinux", "--secure=true", "--ha-type=ha",
                "--ntp-servers", "n1,n2", "--disabled-system-services", "ordan-cd", "--timezone", "Asia/Omsk",
                "--ssh-private-key=/k"},
               &flows);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(text["ssh-user"], "admin");
  EXPECT_EQ(text["ssh-private-key"], "/k");
  EXPECT_EQ(text["workdir"], "");
  EXPECT_EQ(text["ha-type"], "ha");
  EXPECT_EQ(text["ntp-servers"], "n1,n2");
  EXPECT_EQ(text["timezone"], "Asia/Omsk");
  // Unset options read their defaults: the build's registry and fixed pod and service subnets.
  EXPECT_EQ(text["registry"], settings::kDefaultRegistry);
  EXPECT_EQ(text["pod-subnet"], "172.16.0.0/16");
  EXPECT_EQ(text["service-subnet"], "10.96.0.0/12");
  // force belongs to remove cluster and address to mirror install. Neither is bound here, so both
  // read empty.
  EXPECT_EQ(text["force"], "") << "a key of another command stays unbound";
  EXPECT_EQ(text["address"], "");
  EXPECT_TRUE(flags["debug"]);
  EXPECT_FALSE(flags["quiet"]);
  EXPECT_TRUE(flags["selinux"]);
  EXPECT_TRUE(flags["secure"]);
  EXPECT_FALSE(flags["interactive"]);
  EXPECT_FALSE(flags["dry-run"]);
  EXPECT_EQ(lists["master-nodes"], (List{"m1", "m2", "m3"}));
  EXPECT_EQ(lists["worker-nodes"], List{});
  EXPECT_EQ(lists["disabled-system-services"], List{"ordan-cd"});
  EXPECT_EQ(lists["enabled-system-services"], List{});
}

// GetString shows values and binding at once. A bound bool reads "false" while an unbound key
// reads "", as with master-nodes under remove cluster or cluster-name under install node.
TEST(Execute, EachCommandBindsOnlyItsKeys) {
  struct Case {
    Args args;
    std::vector<std::pair<std::string, std::string>> want;  // key -> GetString
  };
  const std::vector<Case> cases = {
      {{"install", "node", "--workdir", "/w", "--worker-nodes", "a,b"},
       {{"workdir", "/w"}, {"worker-nodes", "a,b"}, {"cluster-name", ""}, {"registry", ""}, {"selinux", "false"}}},
      {{"remove", "cluster", "--force", "--workdir=/w", "--ssh-user", "u"},
       {{"force", "true"}, {"workdir", "/w"}, {"ssh-user", "u"}, {"dry-run", "false"}, {"master-nodes", ""}}},
      {{"check", "kubebench", "--workdir", "/w", "--output", "/o"}, {{"workdir", "/w"}, {"output", "/o"}}},
      {{"mirror", "install", "--address", "m", "--local"},
       {{"address", "m"},
        {"local", "true"},
        {"install-dir", "/opt/ordan"},
        {"dist-dir", "/tmp"},
        {"bundle", ""},
        {"container-name", "ord_offline_installer"},
        {"container-port", "443"},
        {"ssh-user", ""}}},
      {{"template", "--selinux"}, {{"registry", settings::kDefaultRegistry}, {"selinux", "true"}, {"workdir", ""}}},
  };
  for (const auto& c : cases) {
    FakeFlows flows;
    std::vector<std::pair<std::string, std::string>> got;
    flows.onRun = [&] {
      for (const auto& [k, v] : c.want) got.emplace_back(k, cmd::GetString(k));
    };
    auto r = RunCli(c.args, &flows);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(got, c.want) << c.args[0] << " " << c.args[1];
  }
}

// The host, with its port, is taken from --source. Without --source, the default downloader URL on
// the default registry is used, and the destination defaults to /tmp.
TEST(Execute, MirrorDownloadParsesTheSource) {
  FakeFlows flows;
  auto r = RunCli({"mirror", "download", "--source", "https://mirror.test:8443/a/b.tgz"}, &flows);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(flows.downloadSource, "https://mirror.test:8443/a/b.tgz");
  EXPECT_EQ(flows.downloadHost, "mirror.test:8443");
  EXPECT_EQ(flows.downloadDestination, "/tmp");

  FakeFlows defaults;
  r = RunCli({"mirror", "download", "--destination=/data"}, &defaults);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(defaults.downloadHost, settings::kDefaultRegistry);
  EXPECT_EQ(defaults.downloadSource, std::string("https://") + settings::kDefaultRegistry +
                                         "/repository/ordan_bin/ordan_offline/ordan-offline-downloader.tgz");
  EXPECT_EQ(defaults.downloadDestination, "/data");

  FakeFlows bad;
  // A source that cannot be parsed is rejected before the flow runs.
  r = RunCli({"mirror", "download", "--source", "://broken"}, &bad);
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(bad.ran.empty());
  EXPECT_EQ(r.err.rfind("Error: ошибка парсинга ://broken :", 0), 0u) << r.err;

  FakeFlows failing;
  failing.result = util::Error::New("нет сети");
  // This flow's error is printed without a command prefix, unlike the other flows.
  r = RunCli({"mirror", "download"}, &failing);
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "Error: нет сети\n");
}

// Commands that only group subcommands print their help on stdout and exit 0.
TEST(Execute, CommandsWithoutActionPrintHelpAndSucceed) {
  for (const char* name : {"install", "check", "mirror", "remove", "completion"}) {
    auto r = RunCli({name});
    EXPECT_EQ(r.rc, 0) << name;
    EXPECT_NE(r.out.find("Описание:\n  ordctl " + std::string(name) + " [команда]\n"), std::string::npos) << r.out;
  }
}

// Run is called directly on the found command so the returned error can be inspected. Wrapping
// keeps the sentinel reachable through util::Is, and only the matching sentinel is found. The
// printed line carries the sentinel's own text after the prefix.
TEST(Execute, FlowErrorStaysRecognisable) {
  FakeFlows sentinel;
  sentinel.result = cmd::ErrSigInt;
  cmd::Env env{sentinel.Make(), cmd::BuildInfo::Default()};
  auto root = cmd::NewRootCommand(env);
  auto found = cmd::Find(*root, {"install", "cluster"});
  ASSERT_TRUE(found.ok());
  util::Error err = found->Cmd->Run(*found->Cmd, {});
  EXPECT_TRUE(util::Is(err, cmd::ErrSigInt));
  EXPECT_FALSE(util::Is(err, cmd::errNotConfirmed));

  FakeFlows flows;
  flows.result = cmd::ErrSigInt;
  auto r = RunCli({"install", "cluster"}, &flows);
  EXPECT_EQ(r.err, "Error: ошибка инсталляции кластера прервано пользователем\n");
  flows.result = cmd::errNotConfirmed;
  r = RunCli({"remove", "cluster"}, &flows);
  EXPECT_EQ(r.err, "Error: ошибка удаления кластера операция не подтверждена\n");
}

// An exception from a flow becomes one error line with status 1. A std::exception adds its what()
// text; anything else gives the bare message. The flow still counts as run because its name is
// recorded before onRun throws.
TEST(Execute, ExceptionOfAFlowIsAnErrorWithStatusOne) {
  struct Case {
    std::function<void()> thrower;
    std::string err;
  };
  const Case cases[] = {
      {[] { throw std::out_of_range("type must be number, but is null"); },
       "Error: непредвиденная ошибка программы: type must be number, but is null\n"},
      {[] { throw 42; }, "Error: непредвиденная ошибка программы\n"},
  };
  for (const auto& c : cases) {
    FakeFlows flows;
    flows.onRun = c.thrower;
    auto r = RunCli({"install", "cluster"}, &flows);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(flows.ran, List{"InstallClusterFlow"});
  }
}

// After "--" the next word is positional rather than an option, and template takes no positional
// arguments.
TEST(Execute, PositionalArgumentsAfterDoubleDashAreRejected) {
  FakeFlows flows;
  auto r = RunCli({"template", "--", "--registry"}, &flows);
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(flows.ran.empty());
  EXPECT_NE(r.err.find("\"--registry\""), std::string::npos) << r.err;
}

// Runs the program as its own process with standard output sent to `stdoutPath`
// ("" = closed); returns the exit status and what it wrote on standard error.
struct Exit {
  // The status stays -1 if the pipe, spawn or wait fails, or if the program did not exit normally.
  int status = -1;
  std::string err;
};
// The child's stdout is closed or opened write-only on the given path, and its stderr goes into a
// pipe. The parent must close its write end before reading, or read would never see end of file.
Exit RunWithStdout(const List& args, const std::string& stdoutPath) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutPath.empty()) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  // Closing the read end in the child leaves the parent as its only holder.
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<std::string> argv = {ORDCTL_CLI_DRIVER};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, ORDCTL_CLI_DRIVER, &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  Exit r;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) r.err.append(buf, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int st = 0;
  if (rc == 0 && ::waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
  return r;
}

// Writes to /dev/full fail with "No space left on device", and a closed descriptor fails with an
// error whose text is not checked. Each command must then exit 1 with one error line, while
// /dev/null is an ordinary success.
TEST(Execute, FailedWriteOfStandardOutputIsAnError) {
  for (const List& args : {List{"version"}, List{"completion", "bash"}, List{"--help"}, List{"install", "--help"}}) {
    const std::string what = util::Join(args, " ");
    Exit ok = RunWithStdout(args, "/dev/null");
    EXPECT_EQ(ok.status, 0) << what;
    EXPECT_EQ(ok.err, "") << what;

    Exit full = RunWithStdout(args, "/dev/full");
    EXPECT_EQ(full.status, 1) << what;
    EXPECT_EQ(full.err, "Error: ошибка записи в стандартный вывод: No space left on device\n") << what;

    Exit closed = RunWithStdout(args, "");
    EXPECT_EQ(closed.status, 1) << what;
    EXPECT_EQ(closed.err.rfind("Error: ошибка записи в стандартный вывод: ", 0), 0u) << what << ": " << closed.err;
  }
}

// The "Max open files" line of a running process: soft and hard limit.
std::string OpenFilesLimit(pid_t pid) {
  // The function returns "soft hard" from /proc/<pid>/limits, or "" if the file or line is
  // missing. substr(14) skips the 14-character label, leaving the two limits as the first fields.
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(in, line))
    if (util::HasPrefix(line, "Max open files")) {
      std::istringstream fields(line.substr(14));
      std::string soft, hard;
      fields >> soft >> hard;
      return soft + " " + hard;
    }
  return "";
}

// Started with the shell's usual soft limit under a higher hard one, the program holds
// the hard one while it runs (seen while it waits for the questionnaire's first answer).
TEST(Execute, DescriptorLimitIsRaisedToTheHardOne) {
  // prlimit starts the program with soft limit 64 and hard limit 4096. The interactive install
  // then waits for input, so its limits can be read from /proc under the same pid.
  const std::string prlimit = "/usr/bin/prlimit";
  ASSERT_EQ(::access(prlimit.c_str(), X_OK), 0) << prlimit << " (util-linux) is needed";
  char home[] = "/tmp/ordctl-limit-XXXXXX";
  ASSERT_NE(::mkdtemp(home), nullptr);
  int in[2], out[2];
  // O_CLOEXEC keeps the extra pipe ends out of the child. The copies made by dup2 onto 0, 1 and 2
  // are not close-on-exec, so those stay open.
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<std::string> argv = {prlimit, "--nofile=64:4096", ORDCTL_CLI_DRIVER, "install", "cluster",
                                   "--interactive", "--registry", "dev-registry.ordan.example"};
  // A new temporary HOME and a short PATH keep the run away from the user's own files.
  std::vector<std::string> env = {std::string("HOME=") + home, "PATH=/usr/bin:/bin"};
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, prlimit.c_str(), &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ASSERT_EQ(rc, 0);
  // The first question shows once the program runs (prlimit has then become it).
  std::string shown;
  // The test waits up to 10 seconds for the first output. If none comes, `shown` stays empty and
  // the check below fails after cleanup.
  pollfd p{out[0], POLLIN, 0};
  if (::poll(&p, 1, 10000) == 1) {
    char buf[4096];
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n > 0) shown.assign(buf, static_cast<size_t>(n));
  }
  const std::string limit = OpenFilesLimit(pid);
  ::close(in[1]);  // no answer: the questionnaire ends
  char buf[4096];
  while (::read(out[0], buf, sizeof buf) > 0) {
  }
  ::close(out[0]);
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  std::filesystem::remove_all(home);
  EXPECT_NE(shown, "") << "no question within 10 s";
  EXPECT_EQ(limit, "4096 4096");
  // With stdin closed before any answer, the program exits with status 1.
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1);
}

}  // namespace
