/*
 * Checks the roff man page renderer. RoffEscape is tested on fixed inputs. A page rendered from
 * the whole command tree is then checked two ways: every control line must be one of the
 * renderer's own requests, and each listed command must have its own section with its usage line
 * and its visible flags. The fixture rebuilds the tree and renders the page in SetUp before each
 * test, and both tests read the shared page_ and lines_.
 */
#include "cmd/manpage.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

#include "cmd/commands.h"
#include "util/text.h"

namespace {

// Leading hyphens become \-, a backslash becomes \e, and a dot or apostrophe at the start of a
// line gets \& in front, also after an embedded newline. A dot or quote in the middle of a line
// stays as it is.
TEST(RoffEscape, NeutralisesWhatTroffWouldRead) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"plain текст", "plain текст"},
      {"--dry-run", "\\-\\-dry\\-run"},
      {"C:\\path", "C:\\epath"},
      {".SH not a macro", "\\&.SH not a macro"},
      {"'br", "\\&'br"},
      {"line\n.TH x\n'sp", "line\n\\&.TH x\n\\&'sp"},
      {"a.b 'c'", "a.b 'c'"},
  };
  for (const auto& c : cases) EXPECT_EQ(cmd::RoffEscape(c.in), c.want) << c.in;
}

class ManPageOfTree : public ::testing::Test {
 protected:
  // The order matters: the root needs env_, the page needs the root, and the lines are split from
  // the page. 9.8.7 reappears in the .TH header checked below.
  void SetUp() override {
    root_ = cmd::NewRootCommand(env_);
    page_ = cmd::ManPage(*root_, "9.8.7");
    lines_ = util::Split(page_, "\n");
  }
  cmd::Env env_{cmd::Flows{}, cmd::BuildInfo::Default()};
  std::unique_ptr<cmd::Command> root_;
  std::string page_;
  std::vector<std::string> lines_;
};

// Every line troff would take as a request is one the renderer meant as one.
TEST_F(ManPageOfTree, OnlyTheRenderersOwnRequests) {
  const std::set<std::string> requests = {".TH", ".SH", ".SS", ".PP", ".TP", ".RS", ".RE", ".nf",
                                          ".fi", ".br", ".sp", ".B",  ".nh", ".ad", ".\\\""};
  for (const auto& line : lines_) {
    // Only lines whose first character troff reads as a control character count. The request word
    // runs up to the first space, or is the whole line when there is none.
    if (line.empty() || (line[0] != '.' && line[0] != '\'')) continue;
    const std::string word = line.substr(0, line.find(' '));
    EXPECT_TRUE(requests.count(word)) << line;
  }
  // The page must start with the coding comment, followed by .TH with an empty date field.
  EXPECT_TRUE(util::HasPrefix(page_, ".\\\" -*- coding: UTF-8 -*-\n.TH ORDCTL 1 \"\" \"ordctl 9.8.7\""));
}

// Each command help lists has its section, with its usage line and every visible
// option; hidden commands and options stay out, as in --help.
TEST_F(ManPageOfTree, EveryListedCommandWithItsOptions) {
  size_t sections = 0;
  // Recursion through std::function, since a lambda cannot name itself. It visits children in
  // SortedCommands order at every depth.
  std::function<void(cmd::Command&)> walk = [&](cmd::Command& c) {
    for (cmd::Command* s : c.SortedCommands()) {
      // Listed means the same as in help output: available commands plus the help command, even
      // when that one is not available.
      const bool listed = s->IsAvailableCommand() || s == c.HelpCommand();
      const std::string header = ".SS \"" + cmd::RoffEscape(s->CommandPath()) + "\"\n";
      if (!listed) {
        EXPECT_EQ(page_.find(header), std::string::npos) << s->CommandPath();
        continue;
      }
      const size_t at = page_.find(header);
      ASSERT_NE(at, std::string::npos) << s->CommandPath();
      ++sections;
      // A section ends at the next .SS or at the end of the page, so a subcommand's section does
      // not bleed into its parent's.
      const size_t end = page_.find(".SS ", at + header.size());
      const std::string section = page_.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (s->Runnable()) {
        EXPECT_NE(section.find(cmd::RoffEscape(s->UseLine())), std::string::npos) << s->UseLine();
      }
      for (const cmd::Flag* f : s->AllFlags()) {
        const std::string name = "\\fB" + cmd::RoffEscape("--" + f->Name) + "\\fR";
        if (f->Hidden) {
          EXPECT_EQ(section.find(name), std::string::npos) << s->CommandPath() << " --" << f->Name;
        } else {
          EXPECT_NE(section.find(name), std::string::npos) << s->CommandPath() << " --" << f->Name;
          EXPECT_NE(section.find(cmd::RoffEscape(f->Usage)), std::string::npos) << f->Usage;
        }
      }
      walk(*s);
    }
  };
  walk(*root_);
  // A lower bound on how many sections were found, so an almost empty tree cannot pass the walk
  // above.
  EXPECT_GE(sections, 14u);
  const size_t install = page_.find(".SS \"ordctl install cluster\"");
  ASSERT_NE(install, std::string::npos);
  EXPECT_NE(page_.find("\\fB\\-\\-pod\\-subnet\\fR \\fIstring\\fR\n", install), std::string::npos);
  // The description made on demand, with the services of the catalogue.
  const size_t services = page_.find("Список доступных для управления системных сервисов:", install);
  ASSERT_NE(services, std::string::npos);
  // The services list must come before the next subsection, so it lies inside the install cluster
  // section.
  EXPECT_LT(services, page_.find(".SS", install + 1));
  EXPECT_NE(page_.find(cmd::RoffEscape("ordan-backup"), services), std::string::npos);
}

}  // namespace
