// Test lab of fake nodes (see tests/lab/README.md): starts lab.sh instances and
// tells tests where the nodes are. Each node runs a real sshd at its own address.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lab/skip.h"

namespace testlab {

// One call of a stand-in program, as the stand-in recorded it.
struct Call {
  double time = 0;                // seconds since the epoch, 0 when the stand-in records none
  std::string user;               // effective user of the call
  std::string sudoUser;           // user who ran sudo, "" without sudo
  std::string program;            // base name, e.g. "reboot"
  std::vector<std::string> args;  // arguments in bash %q form
};

struct Node {
  std::string name;      // "node1", ...
  std::string addr;      // address on the lab network, port 22
  std::string dir;       // the node's state directory on this machine
  std::string hostname;  // the node's own host name
  std::string netns;     // its network namespace

  // Where this machine keeps the node's `nodePath` (an absolute path under one of
  // the per-node paths of binds.table), "" when the path is not per-node.
  std::string HostPath(const std::string& nodePath) const;
  // Calls of stand-ins on this node so far, oldest first.
  std::vector<Call> Calls() const;
  void ClearCalls() const;
  // Runs `command` with /bin/sh as root inside the node's namespaces (not over SSH).
  // Returns the exit status; standard output and error go to *out when given.
  int Exec(const std::string& command, std::string* out = nullptr) const;
  // Checks inside the node, as node-init.sh does before the node's sshd starts, that
  // every per-node path is the node's own and every stand-in target is the stand-in.
  // "" when all is in place, else what is not (or why the check could not run).
  // Run it before anything that changes the machine it runs on is run in the node.
  std::string CheckOwnPaths() const;
  // The command line prefix that runs a program as root in the node's network, mount
  // and UTS namespaces: {"nsenter", "-t", PID, "-n", "-m", "-u", "--"}.
  std::vector<std::string> EnterArgs() const;
};

class Lab {
 public:
  // Lab users: sudo without a password, and sudo that asks for one.
  static constexpr const char* kSudoUser = "ordadmin";
  static constexpr const char* kPasswordSudoUser = "ordpass";
  // This machine's own address on the lab network (the bridge), which every node reaches.
  static constexpr const char* kMachineAddr = "10.213.7.1";
  // An address inside the lab network that no node ever gets.
  static constexpr const char* kUnusedAddr = "10.213.7.254";

  // Why the lab cannot run on this machine ("" when it can): root, namespaces, sshd.
  static std::string Unavailable();
  // Starts an instance of n nodes owned by this process; nullptr and *error on failure.
  // sshdOnLoopback: each node's sshd listens on the node's 127.0.0.1:22 only, so that a
  // relay (DelayProxy::StartInNamespace) can take the node's address and port 22.
  static std::unique_ptr<Lab> Start(int n, std::string* error, const std::string& hostPrefix = "node",
                                    bool sshdOnLoopback = false);
  // Stops the instance: no namespace, link or sshd of it is left.
  ~Lab();
  Lab(const Lab&) = delete;
  Lab& operator=(const Lab&) = delete;

  const std::string& id() const { return id_; }
  const std::string& dir() const { return dir_; }
  const std::vector<Node>& nodes() const { return nodes_; }
  const Node& node(size_t i) const { return nodes_.at(i); }

  std::string Ed25519Key() const;  // client private key (OpenSSH format) accepted by every account
  std::string RsaKey() const;      // the same as an RSA key
  std::string KeyPath() const;     // file of Ed25519Key()
  std::string Password() const;    // password of the lab users
  // A known-hosts file of this instance (empty at start). Give it to every
  // RemoteLinuxHost of a test: never record lab nodes in the real ~/.ssh/known_hosts.
  std::string KnownHostsFile() const;
  // OpenSSH command line prefix for this lab (key, own known-hosts file, batch mode).
  std::string SshCommand() const;

 private:
  Lab() = default;
  std::string id_, dir_;
  std::vector<Node> nodes_;
};

// The lab of this test process, started on first use with n nodes and stopped at
// exit. nullptr when it is unavailable (SkipReason) or failed to start (StartError).
Lab* Shared(int n);
const std::string& SkipReason();
const std::string& StartError();

// Runs a shell command on this machine; returns its exit status, output in *out.
int RunLocal(const std::string& command, std::string* out = nullptr);
std::string ReadLocalFile(const std::string& path);

}  // namespace testlab

// In a test body: the shared lab with n nodes; without the lab a skip with the reason
// (a failure in CI, see skip.h); a lab that fails to start fails the test.
#define TESTLAB_REQUIRE(var, n)                                                          \
  ::testlab::Lab* var = ::testlab::Shared(n);                                            \
  if (!var) {                                                                            \
    if (!::testlab::StartError().empty()) FAIL() << "lab: " << ::testlab::StartError(); \
    TESTLAB_SKIP("lab unavailable: " + ::testlab::SkipReason());                         \
  }
