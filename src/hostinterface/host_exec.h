// Command execution and file transfer on one host, local or remote.
#pragma once

#include <istream>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "util/context.h"
#include "util/error.h"

namespace hostinterface {

using Env = std::map<std::string, std::string>;

// Shared errors, compared by identity through any wrapping.
extern const util::Error ErrNonRoot;       // "пользователь не является root"
extern const util::Error ErrPathRead;      // "ошибка получения информации по пути"
extern const util::Error ErrNotDirectory;  // "путь не является директорией"
extern const util::Error ErrPathWrite;     // "ошибка записи по пути"
extern const util::Error ErrPathNotFound;  // "путь не найден"

// Standard outputs of the commands that succeeded, joined with "----\n".
std::string JoinOutputs(const std::vector<std::string>& outputs);

// Output of the commands that succeeded and the error: both can be set, since a
// failed command does not hide what the others printed.
struct [[nodiscard]] ExecResult {
  std::string output;
  util::Error error;
};

// One file of WriteFiles.
struct FileToWrite {
  std::string path;
  std::string content;
  mode_t mode = 0644;
};

// Keeps a host's connection open for as long as it lives (see HoldConnection).
using ConnectionHold = std::shared_ptr<void>;

class HostExec {
 public:
  virtual ~HostExec() = default;

  // Success when `path` is a directory; a missing path gives ErrPathNotFound.
  virtual util::Error CheckDirectoryExist(const util::Context& ctx, bool asRoot, const std::string& path) = 0;
  // Success when `path` exists and is not a directory.
  virtual util::Error CheckFileExist(const util::Context& ctx, bool asRoot, const std::string& path) = 0;
  // The first three are ExecuteShellCommandsWithEnvVars with one command and/or no
  // environment; implementations usually forward to it.
  virtual ExecResult ExecuteShellCommand(const util::Context& ctx, const std::string& command) = 0;
  virtual ExecResult ExecuteShellCommandWithEnvVars(const util::Context& ctx, const std::string& command,
                                                    const Env& env) = 0;
  virtual ExecResult ExecuteShellCommands(const util::Context& ctx, const std::vector<std::string>& commands) = 0;
  // Runs the commands in order with the variables set; output joined with "----\n",
  // failures in a list error (local: every command runs; remote: a failure ends the list).
  virtual ExecResult ExecuteShellCommandsWithEnvVars(const util::Context& ctx,
                                                     const std::vector<std::string>& commands, const Env& env) = 0;
  // Address the installer reaches the host by; also its name in logs and messages.
  virtual std::string GetManagementAddr() const = 0;
  // True when operations run with root rights without sudo.
  virtual bool IsRoot() const = 0;
  // The whole content of a file.
  virtual util::Expected<std::string> ReadFile(const util::Context& ctx, bool asRoot, const std::string& path) = 0;
  // Creates or truncates `path`, copies `source` to its end, sets the permission bits.
  virtual util::Error WriteFile(const util::Context& ctx, bool asRoot, std::istream& source, const std::string& path,
                                mode_t mode) = 0;
  // Several files, each written as WriteFile writes it, in order; one result per file.
  // A remote host writes them all over one connection. The default writes one by one.
  virtual std::vector<util::Error> WriteFiles(const util::Context& ctx, bool asRoot,
                                              const std::vector<FileToWrite>& files);
  // Several files, each read as ReadFile reads it, in order; one result per path. A
  // remote host reads them all over one connection. The default reads one by one.
  virtual std::vector<util::Expected<std::string>> ReadFiles(const util::Context& ctx, bool asRoot,
                                                             const std::vector<std::string>& paths);
  // Until the value returned is dropped, the operations the calling thread runs on this
  // host share one connection instead of opening one each (a step of several commands
  // on one node then costs one connection set-up); other threads' operations are not
  // affected. Holding it again on the same thread shares the same connection. Drop it
  // on the thread that took it. Hosts reached without a connection return nothing.
  [[nodiscard]] virtual ConnectionHold HoldConnection() { return {}; }
};

using HostExecPtr = std::shared_ptr<HostExec>;

// Temporary copies a remote host makes in the SSH account's home begin with this; the
// rest is random hex, "-" and the base name of the file.
inline constexpr const char* kStagingPrefix = ".ordctl-";
// The shell command, run as the account, that removes its copies older than this run
// (a run killed outright left them behind).
std::string RemoveStaleStagingCommand();

}  // namespace hostinterface
