// The scripted host of the node tests with a file system of its own: paths are
// missing unless the test declares them, and every existence check is recorded.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "hostinterface/host_exec.h"
#include "nodeconfig/fake_host.h"

namespace testing_mirror {

class MirrorHost : public testing_nodes::FakeHost {
 public:
  using FakeHost::FakeHost;

  std::set<std::string> dirs, filesPresent;
  std::string checkError;  // "" or the error of every directory check (not "not found")
  struct Check {
    std::string path;
    bool asRoot;
    bool directory;
  };
  std::vector<Check> checks;
  std::vector<hostinterface::Env> envs;  // environment of each command run with variables
  bool root = false;

  bool IsRoot() const override { return root; }
  util::Error CheckDirectoryExist(const util::Context&, bool asRoot, const std::string& path) override {
    checks.push_back({path, asRoot, true});
    if (!checkError.empty()) return util::Error::New(checkError);
    if (dirs.count(path)) return {};
    return hostinterface::ErrPathNotFound;
  }
  util::Error CheckFileExist(const util::Context&, bool asRoot, const std::string& path) override {
    checks.push_back({path, asRoot, false});
    if (filesPresent.count(path)) return {};
    return util::Error::New("stat " + path + ": no such file or directory");
  }
  hostinterface::ExecResult ExecuteShellCommandWithEnvVars(const util::Context& ctx, const std::string& command,
                                                           const hostinterface::Env& env) override {
    envs.push_back(env);
    return FakeHost::ExecuteShellCommandWithEnvVars(ctx, command, env);
  }
};

}  // namespace testing_mirror
