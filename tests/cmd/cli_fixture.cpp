/*
 * Builds fake flow callbacks and runs the real command tree in-process with them. Each callback
 * records its name in the FakeFlows, calls the onRun hook and returns the preset result. RunCli
 * clears the store first, so bindings from an earlier run cannot leak in, then captures the exit
 * code and both streams.
 */
#include "cmd/cli_fixture.h"

#include <sstream>

#include "cmd/config_store.h"
#include "cmd/execute.h"

namespace cmdtest {

cmd::Flows FakeFlows::Make() {
  // Each callback captures `this`, so the FakeFlows must outlive the Flows it returns. Only the
  // name pointer is kept, so it must point to lasting storage such as a literal.
  auto one = [this](const char* name) {
    return [this, name]() -> util::Error {
      ran.push_back(name);
      if (onRun) onRun();
      return result;
    };
  };
  cmd::Flows f;
  f.InstallCluster = one("InstallClusterFlow");
  f.InstallManagement = one("InstallManagementFlow");
  f.AddNodes = one("AddNodesToCluster");
  f.RemoveCluster = one("RemoveClusterFlow");
  f.KubeBench = one("RunKubeBench");
  f.KubeHunter = one("RunKubeHunter");
  f.MirrorInstall = one("MirrorInstall");
  f.PrepareTemplate = one("PrepareTemplateFlow");
  // This flow takes three arguments, so it stores them for tests to check instead of using the
  // shared helper.
  f.MirrorDownload = [this](const std::string& source, const std::string& host, const std::string& dest) -> util::Error {
    ran.push_back("MirrorDownload");
    downloadSource = source;
    downloadHost = host;
    downloadDestination = dest;
    if (onRun) onRun();
    return result;
  };
  return f;
}

RunResult RunCli(const std::vector<std::string>& args, FakeFlows* flows, const cmd::BuildInfo& build) {
  cmd::ResetStore();
  // The local FakeFlows stays alive until Execute returns, which its callbacks need.
  FakeFlows none;
  cmd::Env env{(flows ? flows : &none)->Make(), build};
  std::ostringstream out, err;
  RunResult r;
  r.rc = cmd::Execute(args, out, err, env);
  r.out = out.str();
  r.err = err.str();
  return r;
}

cmd::BuildInfo TestBuild(const std::string& buildType) {
  return cmd::BuildInfo{"2.5.2", buildType, "0a1b2c3d", "https://site.test", "help@site.test"};
}

}  // namespace cmdtest
