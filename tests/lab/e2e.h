// Everything a whole run of the installer reaches, for tests that run the built
// program as an administrator does: a lab of N nodes whose kubeadm brings a cluster
// up for real, the registry (its list of supported releases and the node agent
// packages) over HTTPS on this machine's lab address, where the program and the nodes'
// own curl and wget reach it, an administrator's home directory with the lab's
// client key and a known-hosts file of its own, and a runner that executes the
// program as a separate process with HOME set to that home.
//
//   std::string err;
//   auto env = teste2e::Env::Start(1, &err);
//   ASSERT_TRUE(env) << err;
//   auto r = env->Run(env->InstallArgs("cluster", {env->lab().node(0).addr}, {},
//                                      {"--ha-type", "single", "--workdir", dir}));
//   r.status, r.out, r.err, r.wallSeconds, r.cpuSeconds, r.maxRssKiB
//
// The fixture's files (tests/lab/e2e.sh) are the ones scripts/demo.sh uses.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lab/https_fixture.h"
#include "lab/lab.h"

namespace teste2e {

// One finished run of a program.
struct RunResult {
  std::string commandLine;  // the arguments, shell-quoted, for messages
  int status = -1;          // exit status; -1 when it did not exit by itself
  bool timedOut = false;    // killed at the time limit
  std::string out, err;     // standard output and standard error
  // Each line of standard output with the seconds after the start at which it arrived.
  struct Line {
    double at;
    std::string text;
  };
  std::vector<Line> outLines;
  double wallSeconds = 0;
  double cpuSeconds = 0;    // user and system time of the process and its children
  long maxRssKiB = 0;       // peak resident memory of the process
};

// Called with the process's id for each line of its standard output as it arrives
// (to send it a signal at a given line, for example).
using LineWatcher = std::function<void(pid_t pid, const RunResult::Line& line)>;

// Runs `program` with `args` in `cwd` as a separate process (its own process group)
// whose environment is HOME=`home` and a PATH of the system directories only, with
// standard input from /dev/null. At `limit` the whole group is killed.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& home,
                     const std::string& cwd, std::chrono::seconds limit, const LineWatcher& watch = {});

// Runs `program` as root inside the node's network, mount and UTS namespaces (HOME
// is the node's own /root), but only after Node::CheckOwnPaths found every per-node
// path and stand-in in place: otherwise nothing runs, status stays -1 and err holds
// the check's report. For programs that change the machine they run on.
RunResult RunInNode(const testlab::Node& node, const std::string& program, const std::vector<std::string>& args,
                    std::chrono::seconds limit);
// Copies `program` into the node's own /var/lib/ordlab; its path inside the node, or
// "" and *error.
std::string CopyProgramIntoNode(const testlab::Node& node, const std::string& program, std::string* error);

// Shell quoting for messages and printed command lines.
std::string QuoteArgs(const std::vector<std::string>& args);

// A registry below `dir` (created) listing `versions`, with the node agent packages,
// served over HTTPS on `bindAddr` (127.0.0.1, or the lab's own address for programs
// run inside a node); nullptr and *error on failure.
std::unique_ptr<testlab::HttpsFixture> ServeRegistry(const std::string& dir, const std::vector<std::string>& versions,
                                                     std::string* error, const std::string& bindAddr = "127.0.0.1");
// Tells every node of `lab` the packages the registry below `dir` serves, the only ones
// their apt-get and yum install (tests/lab/e2e.sh packages). "" or what failed.
std::string RecordServedPackages(const testlab::Lab& lab, const std::string& dir);
// A run's error output after the line that records a new registry's key on first
// contact (a fixture of its own, or a home that met none yet).
inline std::string AfterFirstContact(const std::string& err) {
  if (err.rfind("Registry ", 0) != 0) return err;
  const auto nl = err.find('\n');
  return nl == std::string::npos ? "" : err.substr(nl + 1);
}
// The program's pin ("sha256//BASE64" of the public key) of a PEM certificate, by openssl.
std::string RegistryPin(const std::string& certPem);
// Records `registry`'s key in the administrator's known registries under `home`, as a
// first contact would (the file every run of that home reads): "" or what failed.
std::string KnowRegistry(const std::string& home, const testlab::HttpsFixture& registry);

struct EnvOptions {
  double jobCompleteSeconds = 1;     // the init Job completes after this many seconds
  double serviceReadySeconds = 0.2;  // each service is ready this long after its dependencies
  // Versions the registry lists; empty: this build's release version and "" (the
  // release version of a build that is no release).
  std::vector<std::string> versions;
  // The nodes' sshd on their loopback only, for relays on their addresses (Lab::Start).
  bool sshdOnLoopback = false;
};

class Env {
 public:
  static std::unique_ptr<Env> Start(int nodes, std::string* error, const EnvOptions& options = {},
                                    const std::string& program = DefaultProgram());
  ~Env();
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

  // The program the build made (ORDCTL_BINARY of the test target), "" without it.
  static std::string DefaultProgram();
  // The versions a registry lists by default.
  static std::vector<std::string> SupportedVersions();

  const testlab::Lab& lab() const { return *lab_; }
  const std::string& home() const { return home_; }
  std::string keyPath() const { return home_ + "/.ssh/id_ed25519"; }
  std::string knownHostsPath() const { return home_ + "/.ssh/known_hosts"; }
  // "10.213.7.1:PORT" of the registry (Lab::kMachineAddr), the value of --registry.
  std::string registry() const { return registry_->HostPort(); }
  // Requests the registry answered, "METHOD PATH" each.
  std::vector<std::string> registryRequests() const { return registry_->Requests(); }
  // A path below the fixture's directory for a work directory (not created).
  std::string Path(const std::string& name) const { return base_ + "/" + name; }

  // Another registry listing `versions`, on the same address; nullptr and *error on failure.
  std::unique_ptr<testlab::HttpsFixture> ServeRegistry(const std::vector<std::string>& versions,
                                                       std::string* error) const;

  // "install COMMAND" with the SSH user and key, the nodes, the registry, then `extra`.
  std::vector<std::string> InstallArgs(const std::string& command, const std::vector<std::string>& masters,
                                       const std::vector<std::string>& workers,
                                       const std::vector<std::string>& extra = {}) const;
  // Runs the program in the home directory with HOME set to it.
  RunResult Run(const std::vector<std::string>& args, std::chrono::seconds limit = std::chrono::seconds(240),
                const LineWatcher& watch = {}) const;
  // The kubectl on the PATH with `kubeconfig` (and HOME set to the home, where
  // it keeps its cache): exit status, output in *out.
  int Kubectl(const std::string& kubeconfig, const std::string& args, std::string* out) const;
  // Brings every node back to no cluster, keeping the agent and the API server options,
  // and forgets the calls recorded so far. "" or what failed.
  std::string ResetNodes() const;

 private:
  Env() = default;
  std::unique_ptr<testlab::Lab> lab_;
  std::unique_ptr<testlab::HttpsFixture> registry_;
  std::string base_, home_, program_;
  mutable int registries_ = 0;
};

}  // namespace teste2e
