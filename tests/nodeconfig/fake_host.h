// A scripted HostExec for unit tests: answers commands from a table, records every
// command and every written file.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hostinterface/host_exec.h"

namespace testing_nodes {

// File checks always succeed, IsRoot is always false, and ReadFile sees only files written through
// WriteFile.
class FakeHost : public hostinterface::HostExec {
 public:
  struct Reply {
    std::string output;
    std::string error;  // "" = success
  };
  struct Written {
    std::string content;
    mode_t mode;
    bool asRoot;
  };

  // The default address is the one the node-check messages quote.
  explicit FakeHost(std::string addr = "10.0.0.1") : addr_(std::move(addr)) {}

  // Answer for a command that starts with `prefix` (the longest matching prefix wins);
  // a list answers successive calls, its last entry repeating.
  void On(const std::string& prefix, std::vector<Reply> replies) { replies_[prefix] = {std::move(replies), 0}; }
  // Registering the same prefix again replaces its replies and restarts them from the first.
  void On(const std::string& prefix, Reply reply) { On(prefix, std::vector<Reply>{std::move(reply)}); }
  // A global write error takes precedence over per-path errors, and an empty string turns it off.
  void FailWrites(const std::string& error) { writeError_ = error; }
  void FailWriteOf(const std::string& path, const std::string& error) { pathErrors_[path] = error; }

  std::vector<std::string> commands;  // every command in order (lists flattened)
  // The last successful write to a path wins.
  std::map<std::string, Written> files;
  // Successful writes in order, repeats included; failed writes appear neither here nor in files.
  std::vector<std::string> writeOrder;

  // Both checks succeed for any path.
  util::Error CheckDirectoryExist(const util::Context&, bool, const std::string&) override { return {}; }
  util::Error CheckFileExist(const util::Context&, bool, const std::string&) override { return {}; }
  hostinterface::ExecResult ExecuteShellCommand(const util::Context&, const std::string& command) override {
    return Run(command);
  }
  // Environment variables are ignored; only the command is matched and recorded.
  hostinterface::ExecResult ExecuteShellCommandWithEnvVars(const util::Context&, const std::string& command,
                                                           const hostinterface::Env&) override {
    return Run(command);
  }
  hostinterface::ExecResult ExecuteShellCommands(const util::Context&, const std::vector<std::string>& cmds) override {
    return RunAll(cmds);
  }
  hostinterface::ExecResult ExecuteShellCommandsWithEnvVars(const util::Context&, const std::vector<std::string>& cmds,
                                                            const hostinterface::Env&) override {
    return RunAll(cmds);
  }
  std::string GetManagementAddr() const override { return addr_; }
  bool IsRoot() const override { return false; }
  // The root flag is ignored, and any path never written reads as an error.
  util::Expected<std::string> ReadFile(const util::Context&, bool, const std::string& path) override {
    auto it = files.find(path);
    if (it == files.end()) return util::Error::New("no such file");
    return it->second.content;
  }
  util::Error WriteFile(const util::Context&, bool asRoot, std::istream& source, const std::string& path,
                        mode_t mode) override {
    if (!writeError_.empty()) return util::Error::New(writeError_);
    if (auto it = pathErrors_.find(path); it != pathErrors_.end()) return util::Error::New(it->second);
    std::ostringstream s;
    // Copies the whole stream into memory before storing it.
    s << source.rdbuf();
    files[path] = {s.str(), mode, asRoot};
    writeOrder.push_back(path);
    return {};
  }

  // Number of recorded commands starting with prefix.
  int Count(const std::string& prefix) const {
    int n = 0;
    // rfind with position 0 only tests whether c starts with prefix.
    for (const auto& c : commands)
      if (c.rfind(prefix, 0) == 0) ++n;
    return n;
  }

 private:
  struct Script {
    std::vector<Reply> replies;
    // Index of the next reply; it keeps growing past the end, and reads are clamped.
    size_t next;
  };
  hostinterface::ExecResult Run(const std::string& command) {
    commands.push_back(command);
    Script* best = nullptr;
    size_t bestLen = 0;
    for (auto& [prefix, script] : replies_) {
      // Because bestLen starts at 0, the >= test lets an empty prefix act as a catch-all; two
      // distinct prefixes of equal length cannot both match one command.
      if (command.rfind(prefix, 0) == 0 && prefix.size() >= bestLen) {
        best = &script;
        bestLen = prefix.size();
      }
    }
    // A command with no script still gets recorded and succeeds with empty output.
    if (!best || best->replies.empty()) return {"", {}};
    // With two replies, the third call reads index min(2, 1) = 1, so the last reply repeats.
    const Reply& r = best->replies[std::min(best->next, best->replies.size() - 1)];
    ++best->next;
    return {r.output, r.error.empty() ? util::Error() : util::Error::New(r.error)};
  }
  hostinterface::ExecResult RunAll(const std::vector<std::string>& cmds) {
    std::string out;
    for (const auto& c : cmds) {
      auto r = Run(c);
      out += r.output;
      // Stops at the first failing command and returns the output gathered so far; later commands
      // are never run or recorded.
      if (r.error) return {out, r.error};
    }
    return {out, {}};
  }

  std::string addr_;
  std::map<std::string, Script> replies_;
  std::string writeError_;
  std::map<std::string, std::string> pathErrors_;
};

}  // namespace testing_nodes
