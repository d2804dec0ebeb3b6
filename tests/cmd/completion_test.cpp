// Completion answers of the program and the generated script in a real bash.
#include "cmd/completion.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cmd/cli_fixture.h"
#include "cmd/commands.h"
#include "util/text.h"

namespace {

using List = std::vector<std::string>;

// Builds a new root command on fake flows for every call, so no case depends on an earlier one.
// `descriptions` decides whether each candidate carries a tab and its text.
cmd::Completion CompleteWords(const List& words, bool descriptions = false) {
  cmdtest::FakeFlows flows;
  cmd::Env env{flows.Make(), cmd::BuildInfo::Default()};
  auto root = cmd::NewRootCommand(env);
  return cmd::Complete(*root, words, descriptions);
}

// The directives checked here are NoFileComp for plain word lists, Default where an option's value
// falls back to file names, FilterDirs for a directory option, and Error for an unknown command.
TEST(Complete, AnswersPerPosition) {
  struct Case {
    List words;
    List want;
    int directive;
  };
  const std::vector<Case> cases = {
      {{""}, {"check", "completion", "help", "install", "mirror", "remove", "template", "version"}, cmd::CompNoFileComp},
      {{"i"}, {"install"}, cmd::CompNoFileComp},
      {{"install", ""}, {"cluster", "management", "node"}, cmd::CompNoFileComp},
      {{"install", "cluster", "--ssh-"}, {"--ssh-private-key", "--ssh-user"}, cmd::CompNoFileComp},
      // Hidden options are never offered; given ones are not offered again, lists are.
      {{"install", "cluster", "--se"}, {"--secure", "--service-subnet"}, cmd::CompNoFileComp},
      {{"install", "cluster", "--secure", "--se"}, {"--service-subnet"}, cmd::CompNoFileComp},
      {{"install", "node", "--master-nodes=a", "--ma"}, {"--master-nodes"}, cmd::CompNoFileComp},
      {{"install", "node", "--workdir", ""}, {}, cmd::CompDefault},
      {{"mirror", "install", "--install-dir", "/o"}, {}, cmd::CompFilterDirs},
      {{"check", "kubebench", ""}, {"--workdir"}, cmd::CompNoFileComp},
      {{"check", "kubebench", "--workdir", "w", ""}, {}, cmd::CompNoFileComp},
      {{"help", ""}, {"check", "completion", "help", "install", "mirror", "remove", "template", "version"},
       cmd::CompNoFileComp},
      {{"help", "install", "m"}, {"management"}, cmd::CompNoFileComp},
      {{"completion", ""}, {"bash"}, cmd::CompNoFileComp},
      {{"completion", "bash", "--"}, {"--help", "--no-descriptions"}, cmd::CompNoFileComp},
      {{"nosuch", ""}, {}, cmd::CompError},
  };
  // The last word of each case is the one under the cursor. The joined words are streamed so a
  // failing case can be told apart.
  for (const auto& c : cases) {
    auto got = CompleteWords(c.words);
    EXPECT_EQ(got.Candidates, c.want) << util::Join(c.words, " ");
    EXPECT_EQ(got.Directive, c.directive) << util::Join(c.words, " ");
  }
}

// With descriptions on, each candidate reads "name\ttext". After "-" at the root, the long and
// short forms of help and version are both listed, each with the same text.
TEST(Complete, DescriptionsAreTheShortTextsAndHelpTexts) {
  auto got = CompleteWords({"check", ""}, true);
  EXPECT_EQ(got.Candidates, (List{"kubebench\tЗапуск проверки KubeBench", "kubehunter\tЗапуск проверки KubeHunter"}));
  got = CompleteWords({"-"}, true);
  EXPECT_EQ(got.Candidates, (List{"--help\tСправка о команде", "-h\tСправка о команде",
                                  "--version\tВерсия для команды ordctl", "-v\tВерсия для команды ordctl"}));
}

// The request word as first argument prints one candidate per line, then a ":" line with the
// directive number. The no-description request drops the tab and text.
TEST(Complete, RequestOutputEndsWithTheDirective) {
  auto r = cmdtest::RunCli({cmd::kCompleteRequest, "remove", ""});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "cluster\tУдаление кластера платформы Ордан\n:4\n");
  r = cmdtest::RunCli({cmd::kCompleteRequestNoDesc, "remove", ""});
  EXPECT_EQ(r.out, "cluster\n:4\n");
}

// Runs the generated script in bash and calls its function on the given words
// (COMP_WORDS as bash would split them); returns COMPREPLY, one entry per line.
struct BashResult {
  // This holds bash's exit code, or -1 if bash could not be started or did not exit normally.
  int status = -1;
  std::string out;
};

// The script sources the program's generated completion and rebuilds COMP_WORDS, COMP_CWORD,
// COMP_LINE and COMP_POINT for a cursor at the end of the line. It then calls _ordctl_complete and
// prints COMPREPLY. A "=" word is glued to its neighbours in COMP_LINE because bash splits
// "--opt=value" into three words. Exit status 3 means the completion output could not be sourced.
BashResult BashComplete(const List& words, bool descriptions, bool withBashCompletion = true) {
  const std::string script = std::string(withBashCompletion ? "source /usr/share/bash-completion/bash_completion\n" : "") +
                             R"(BIN=$1; NODESC=$2; shift 2
source <("$BIN" completion bash $NODESC) || exit 3
COMP_WORDS=("$BIN" "$@")
COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
COMP_LINE=""
for w in "${COMP_WORDS[@]}"; do
  if [[ -z $COMP_LINE ]]; then COMP_LINE=$w
  elif [[ $w == "=" || $last == "=" ]]; then COMP_LINE+=$w
  else COMP_LINE+=" $w"; fi
  last=$w
done
COMP_POINT=${#COMP_LINE}
COLUMNS=200
_ordctl_complete
printf '%s\n' "${COMPREPLY[@]}"
)";
  // The script runs under -c with "bash" as $0, which makes the binary path $1 and the switch $2.
  // An empty switch expands to nothing because $NODESC is unquoted in the script. Every word is
  // shell-quoted so that empty words and "=" arrive as separate arguments.
  std::string cmdline = "bash --norc --noprofile -c " + util::ShellQuote(script) + " bash " +
                        util::ShellQuote(ORDCTL_CLI_DRIVER) + " " +
                        util::ShellQuote(descriptions ? "" : "--no-descriptions");
  for (const auto& w : words) cmdline += " " + util::ShellQuote(w);
  BashResult r;
  FILE* p = popen(cmdline.c_str(), "r");
  // If popen fails, the result keeps status -1 and empty output.
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(BashCompletion, SubcommandsAndOptionsComplete) {
  // These checks need the bash-completion library at this path. The assert stops the test early
  // rather than let it report confusing mismatches.
  ASSERT_TRUE(std::filesystem::exists("/usr/share/bash-completion/bash_completion"));
  auto r = BashComplete({"ins"}, true);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "install\n");

  // A single match prints only the name, even with descriptions on.
  r = BashComplete({"install", "cluster", "--ssh-u"}, true);
  EXPECT_EQ(r.out, "--ssh-user\n");

  // Several candidates are shown with their descriptions, names aligned.
  r = BashComplete({"check", ""}, true);
  // With several matches, names are padded to a common width and followed by the description in
  // parentheses. COLUMNS is fixed at 200 in the script so the layout does not depend on the
  // terminal.
  EXPECT_EQ(r.out, "kubebench   (Запуск проверки KubeBench)\nkubehunter  (Запуск проверки KubeHunter)\n");

  r = BashComplete({"install", "cluster", "--ssh-"}, true);
  EXPECT_EQ(r.out,
            "--ssh-private-key  (Путь к файлу приватного ключа SSH)\n"
            "--ssh-user         (Имя пользователя для подключения по SSH)\n");

  r = BashComplete({"help", "re"}, true);
  EXPECT_EQ(r.out, "remove\n");
}

TEST(BashCompletion, WithoutDescriptions) {
  auto r = BashComplete({"install", ""}, false);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "cluster\nmanagement\nnode\n");
  r = BashComplete({"mirror", "install", "--lo"}, false);
  EXPECT_EQ(r.out, "--local\n");
}

TEST(BashCompletion, DirectoryAndFileValues) {
  // The pid in the name keeps concurrent test processes from sharing a directory.
  const auto dir = std::filesystem::temp_directory_path() / ("ordctl-comp-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "alpha");
  std::ofstream(dir / "apple.txt") << "x";
  // The prefix matches both the alpha directory and apple.txt, so each option below shows whether
  // files are filtered out.
  const std::string base = dir.string() + "/a";

  // --install-dir completes directory names only, also in the --opt=value form.
  auto r = BashComplete({"mirror", "install", "--install-dir", base}, true);
  EXPECT_EQ(r.out, dir.string() + "/alpha\n");
  // A separate "=" word mimics how bash splits "--install-dir=value".
  r = BashComplete({"mirror", "install", "--install-dir", "=", base}, true);
  EXPECT_EQ(r.out, dir.string() + "/alpha\n");

  // Other text options complete file names.
  r = BashComplete({"install", "node", "--ssh-private-key", base}, true);
  auto lines = util::Split(util::TrimSpace(r.out), "\n");
  // Sorting makes the comparison independent of the order in which bash lists file names.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (List{dir.string() + "/alpha", dir.string() + "/apple.txt"}));
  // EXPECT failures do not return early, so the directory is removed even when a check fails.
  std::filesystem::remove_all(dir);
}

TEST(BashCompletion, WorksWithoutTheBashCompletionPackage) {
  // The third argument false leaves out the bash-completion library, so the generated script must
  // work on its own.
  auto r = BashComplete({"rem"}, true, false);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "remove\n");
  r = BashComplete({"install", ""}, false, false);
  EXPECT_EQ(r.out, "cluster\nmanagement\nnode\n");
}

}  // namespace

namespace {

struct ProcResult {
  int status = -1;
  std::string out, err;
};

// Runs the program with args; stdout and stderr captured apart.
ProcResult RunProgram(const List& args) {
  // popen reads only standard output, so standard error goes to a pid-named file. The file is read
  // and removed once the process has ended.
  const auto errFile = std::filesystem::temp_directory_path() / ("ordctl-err-" + std::to_string(getpid()));
  std::string cmdline = util::ShellQuote(ORDCTL_CLI_DRIVER);
  for (const auto& a : args) cmdline += " " + util::ShellQuote(a);
  cmdline += " 2>" + util::ShellQuote(errFile.string());
  ProcResult r;
  FILE* p = popen(cmdline.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream in(errFile);
  r.err.assign(std::istreambuf_iterator<char>(in), {});
  std::filesystem::remove(errFile);
  return r;
}

TEST(Program, ExitStatusAndStreams) {
  // With no arguments, the real program prints its help on stdout, exits 0 and writes nothing to
  // stderr.
  auto r = RunProgram({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Модуль развертывания Платформы Ордан.\nВерсия:  ", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");

  // A flow that fails: one "Error:" line with the command's wrapping, no usage.
  r = RunProgram({"install", "cluster", "--master-nodes", "a,b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Error: ошибка инсталляции кластера ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

  r = RunProgram({"install", "node", "--cluster-name", "demo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: unknown flag: --cluster-name\n");

  // help for an unknown command exits 0 but writes its message and the root usage to stderr.
  r = RunProgram({"help", "nosuch"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Неизвестная команда [`nosuch`]\nОписание:\n  ordctl [flags]\n", 0), 0u) << r.err;

  r = RunProgram({"completion", "bash"});
  EXPECT_EQ(r.status, 0);
  // The script registers the completion function for the command name and calls the program back
  // with the request word. --no-descriptions switches it to the no-description request.
  EXPECT_NE(r.out.find("complete -F _ordctl_complete ordctl\n"), std::string::npos);
  EXPECT_NE(r.out.find(" __complete "), std::string::npos);
  r = RunProgram({"completion", "bash", "--no-descriptions"});
  EXPECT_NE(r.out.find(" __completeNoDesc "), std::string::npos);
}

}  // namespace
