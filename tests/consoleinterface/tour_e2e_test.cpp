// The README's tour, run as written: its block of "$ command" lines, each followed by
// the lines it must show, against the demo that the block's first command keeps
// (scripts/demo.sh --keep), and the demo taken down by its last command. Every command
// must end with status 0 and show its lines in order; "…" in a line stands for any text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "lab/e2e.h"
#include "lab/lab.h"
#include "util/text.h"

namespace {

using teste2e::RunResult;

struct Step {
  std::string command;
  std::vector<std::string> shows;
};

const std::string kEllipsis = "…";

// Blanks at both ends dropped, inner runs of blanks made one.
std::string Squeeze(const std::string& line) {
  std::string out;
  bool blank = false;
  for (char c : line) {
    if (c == ' ' || c == '\t' || c == '\r') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// The indented block after the tour's heading, as steps.
std::vector<Step> TourSteps(const std::string& readme, std::string* error) {
  std::istringstream in(readme);
  std::string line;
  bool inSection = false;
  std::vector<Step> steps;
  while (std::getline(in, line)) {
    if (line.rfind("### ", 0) == 0) {
      if (inSection && !steps.empty()) break;
      inSection = line.rfind("### A tour of every command", 0) == 0;
      continue;
    }
    if (!inSection) continue;
    if (line.rfind("    ", 0) != 0) {
      if (!steps.empty()) break;
      continue;
    }
    line = line.substr(4);
    if (line.rfind("$ ", 0) == 0) {
      steps.push_back({line.substr(2), {}});
    } else if (steps.empty()) {
      *error = "the tour's block does not begin with a command: " + line;
      return {};
    } else if (Squeeze(line) != kEllipsis) {
      steps.back().shows.push_back(Squeeze(line));
    }
  }
  if (steps.empty()) *error = "no tour in the README";
  return steps;
}

std::string RegexEscape(const std::string& text) {
  static const std::string special = ".^$|()[]{}*+?\\";
  std::string out;
  for (char c : text) {
    if (special.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// Whether a shown line (with "…" for any text) is the whole of an output line.
bool Matches(const std::string& shown, const std::string& line) {
  std::string pattern;
  size_t from = 0;
  for (size_t at; (at = shown.find(kEllipsis, from)) != std::string::npos; from = at + kEllipsis.size())
    pattern += RegexEscape(shown.substr(from, at - from)) + ".*";
  pattern += RegexEscape(shown.substr(from));
  return std::regex_match(line, std::regex(pattern));
}

// The first shown line not found in order in `out`, or "".
std::string Missing(const std::vector<std::string>& shows, const std::string& out) {
  std::istringstream in(out);
  std::string line;
  size_t next = 0;
  while (next < shows.size() && std::getline(in, line))
    if (Matches(shows[next], Squeeze(line))) ++next;
  return next < shows.size() ? shows[next] : "";
}

std::string Field(const std::string& out, const std::string& key) {
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  return "";
}

class TourE2E : public ::testing::Test {
 protected:
  void TearDown() override {
    // Whatever failed, the kept demo goes (its own down command refuses other paths).
    if (!demo_.empty() && access(demo_.c_str(), F_OK) == 0)
      testlab::RunLocal("bash " + util::ShellQuote(std::string(ORDCTL_SOURCE_DIR) + "/scripts/demo.sh") + " down " +
                        util::ShellQuote(demo_));
  }
  std::string demo_, labId_;
};

TEST_F(TourE2E, EveryCommandOfTheReadmeOnTheKeptDemo) {
  if (std::string why = testlab::Lab::Unavailable(); !why.empty()) TESTLAB_SKIP(why);
  const std::string program = teste2e::Env::DefaultProgram();
  ASSERT_FALSE(program.empty());
  std::ifstream file(std::string(ORDCTL_SOURCE_DIR) + "/README.md");
  std::stringstream readme;
  readme << file.rdbuf();
  std::string error;
  const std::vector<Step> steps = TourSteps(readme.str(), &error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_GE(steps.size(), 3u);
  ASSERT_EQ(steps.front().command.rfind("bash scripts/demo.sh --keep", 0), 0u) << steps.front().command;
  ASSERT_EQ(steps.back().command.rfind("bash scripts/demo.sh down", 0), 0u) << steps.back().command;

  // The demo builds into the build directory of this test's program.
  const std::string buildDir = program.substr(0, program.rfind('/'));
  std::string env = "export BUILD_DIR=" + util::ShellQuote(buildDir) + "; ";
  int commands = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    if (step.command.rfind(". ", 0) == 0 && step.command.size() > 9 &&
        step.command.substr(step.command.size() - 9) == "/tour.env") {
      ASSERT_FALSE(demo_.empty()) << "the tour reads tour.env before the demo ran";
      env += ". " + util::ShellQuote(demo_ + "/tour.env") + "; ";
      continue;
    }
    ++commands;
    RunResult r = teste2e::RunProgram("/bin/bash", {"-c", env + "exec 2>&1; " + step.command}, "/root",
                                      ORDCTL_SOURCE_DIR, std::chrono::seconds(600));
    std::cout << "[tour] " << step.command.substr(0, 60) << ": " << r.wallSeconds << " s\n";
    if (demo_.empty()) {
      const std::string down = Field(r.out, "down: ");
      if (down.size() > 5) demo_ = down.substr(down.rfind(' ') + 1);
      labId_ = util::TrimSpace(testlab::ReadLocalFile(demo_ + "/lab.id"));
    }
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string missing = Missing(step.shows, r.out);
    EXPECT_EQ(missing, "") << r.out;
    if (!missing.empty()) return;
  }
  // The thirteen commands of the program, the demo's own run being `install cluster`.
  std::string all;
  for (const Step& step : steps) all += step.command + "\n";
  for (const char* c : {"ordctl\n", "ordctl version", "ordctl help", "ordctl completion bash", "ordctl install node",
                        "ordctl check kubebench", "ordctl check kubehunter", "ordctl mirror download",
                        "ordctl mirror install", "\"$ORDCTL\" template", "ordctl install management",
                        "ordctl remove cluster"})
    EXPECT_NE(all.find(c), std::string::npos) << c;
  EXPECT_NE(steps.front().shows.at(0).find("/ordctl install cluster "), std::string::npos);
  EXPECT_EQ(commands, 17);
  // The last command took the demo down: its directory and its lab instance are gone.
  std::string list;
  ASSERT_EQ(testlab::RunLocal("bash " + std::string(ORDCTL_SOURCE_DIR) + "/tests/lab/lab.sh list", &list), 0);
  ASSERT_FALSE(labId_.empty());
  EXPECT_EQ(list.find("instance " + labId_ + " "), std::string::npos) << list;
  EXPECT_EQ(access(demo_.c_str(), F_OK), -1);
}

}  // namespace
