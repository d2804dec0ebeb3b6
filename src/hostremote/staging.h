// Temporary copies in an SSH account's home on the nodes ("~/.ordctl-<hex>-<name>"),
// known to the process for as long as they exist: what a cancelled run, or an operation
// whose connection was lost, leaves behind is removed at the end of the run on a fresh
// connection of its own.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hostremote/ssh_client.h"

namespace hostremote {

// Limits of the removal at the end of the run: the connection set-up of each node, and
// the whole removal.
inline constexpr std::chrono::seconds kStagingSweepConnect{5};
inline constexpr std::chrono::seconds kStagingSweepLimit{10};

class StagingRegistry {
 public:
  static StagingRegistry& Process();

  // A copy that may exist on the host of `opts` from now on.
  void Add(const ConnectOptions& opts, const std::string& path);
  // A copy that is gone (removed, or moved into place).
  void Forget(const ConnectOptions& opts, const std::string& path);
  // Copies still known for the host of `opts`.
  std::vector<std::string> Live(const ConnectOptions& opts) const;
  // Removes every known copy, one fresh connection per host, all hosts at once, within
  // the limits above; a copy whose removal failed stays known.
  void Sweep();

 private:
  struct Host {
    ConnectOptions opts;
    std::vector<std::string> paths;
  };
  static std::string Key(const ConnectOptions& opts);
  mutable std::mutex mu_;
  std::map<std::string, Host> hosts_;
};

}  // namespace hostremote
