// Runs the command tree in-process with fake flows and captures its output.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cmd/commands.h"
#include "util/error.h"

namespace cmdtest {

struct RunResult {
  int rc = -1;
  std::string out;
  std::string err;
};

// Flows that record which one ran and return `result` (success by default).
struct FakeFlows {
  std::vector<std::string> ran;  // names of the flows called, in order
  util::Error result;
  std::function<void()> onRun;  // called inside every flow (reads the store)
  std::string downloadSource, downloadHost, downloadDestination;

  cmd::Flows Make();
};

// Runs args (without the program name) on a fresh tree with a fresh store.
RunResult RunCli(const std::vector<std::string>& args, FakeFlows* flows = nullptr,
              const cmd::BuildInfo& build = cmd::BuildInfo::Default());

// Build settings with fixed values for texts compared whole.
cmd::BuildInfo TestBuild(const std::string& buildType = "release");

}  // namespace cmdtest
