// A HostExec that records commands and answers them from a table of prefixes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "hostinterface/host_exec.h"
#include "util/text.h"

namespace accesstest {

class FakeHost : public hostinterface::HostExec {
 public:
  // Reply for commands that start with a key; a set error becomes the error of the whole call.
  struct Answer {
    std::string output;
    util::Error error;
  };
  // Commands starting with the key get the answer; others succeed with no output.
  std::map<std::string, Answer> answers;
  // Every command run, in order, each member of a batch included.
  std::vector<std::string> commands;

  util::Error CheckDirectoryExist(const util::Context&, bool, const std::string&) override { return {}; }
  util::Error CheckFileExist(const util::Context&, bool, const std::string&) override { return {}; }
  // All single and batch variants funnel into ExecuteShellCommandsWithEnvVars, so recording and
  // matching happen in one place; environment variables are ignored.
  hostinterface::ExecResult ExecuteShellCommand(const util::Context& ctx, const std::string& command) override {
    return ExecuteShellCommandsWithEnvVars(ctx, {command}, {});
  }
  hostinterface::ExecResult ExecuteShellCommandWithEnvVars(const util::Context& ctx, const std::string& command,
                                                           const hostinterface::Env& env) override {
    return ExecuteShellCommandsWithEnvVars(ctx, {command}, env);
  }
  hostinterface::ExecResult ExecuteShellCommands(const util::Context& ctx,
                                                 const std::vector<std::string>& cmds) override {
    return ExecuteShellCommandsWithEnvVars(ctx, cmds, {});
  }
  hostinterface::ExecResult ExecuteShellCommandsWithEnvVars(const util::Context&, const std::vector<std::string>& cmds,
                                                            const hostinterface::Env&) override {
    hostinterface::ExecResult r;
    for (const auto& c : cmds) {
      commands.push_back(c);
      // Every matching prefix applies, not just the first. Outputs are appended in the map's key
      // order across the whole batch, and the last matching answer that carries an error decides
      // the result's error.
      for (const auto& [prefix, a] : answers) {
        if (util::HasPrefix(c, prefix)) {
          r.output += a.output;
          if (a.error) r.error = a.error;
        }
      }
    }
    return r;
  }
  std::string GetManagementAddr() const override { return "10.0.0.1"; }
  bool IsRoot() const override { return false; }
  // File reads and writes always fail, so code that reaches them sees an error.
  util::Expected<std::string> ReadFile(const util::Context&, bool, const std::string&) override {
    return util::Error::New("not supported");
  }
  util::Error WriteFile(const util::Context&, bool, std::istream&, const std::string&, mode_t) override {
    return util::Error::New("not supported");
  }
};

}  // namespace accesstest
