// HostExec of the machine the installer runs on.
#pragma once

#include "hostinterface/host_exec.h"

namespace hostlocal {

// Runs commands with /bin/sh and touches files of this machine. Holds no state, so
// every value is the same host and it may be used from several tasks at once (but
// environment variables passed to a command are set in this whole process).
class LocalLinuxHost : public hostinterface::HostExec {
 public:
  util::Error CheckDirectoryExist(const util::Context& ctx, bool asRoot, const std::string& path) override;
  util::Error CheckFileExist(const util::Context& ctx, bool asRoot, const std::string& path) override;
  hostinterface::ExecResult ExecuteShellCommand(const util::Context& ctx, const std::string& command) override;
  hostinterface::ExecResult ExecuteShellCommandWithEnvVars(const util::Context& ctx, const std::string& command,
                                                           const hostinterface::Env& env) override;
  hostinterface::ExecResult ExecuteShellCommands(const util::Context& ctx,
                                                 const std::vector<std::string>& commands) override;
  // Sets the variables in this process, then runs every command with "/bin/sh -c",
  // whatever the earlier ones did; cancelling `ctx` kills the running shell.
  hostinterface::ExecResult ExecuteShellCommandsWithEnvVars(const util::Context& ctx,
                                                            const std::vector<std::string>& commands,
                                                            const hostinterface::Env& env) override;
  // Always "127.0.0.1".
  std::string GetManagementAddr() const override;
  // True when the real user id of this process is 0.
  bool IsRoot() const override;
  util::Expected<std::string> ReadFile(const util::Context& ctx, bool asRoot, const std::string& path) override;
  // Creates or truncates `path` (parents are not created), copies `source`, sets `mode`.
  util::Error WriteFile(const util::Context& ctx, bool asRoot, std::istream& source, const std::string& path,
                        mode_t mode) override;
};

}  // namespace hostlocal
