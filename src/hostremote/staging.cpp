/*
 * Keeps a process-wide record of temporary paths on remote hosts, grouped by user@addr:port, so
 * that they can be removed later. Add and Forget keep the record under `mu_`. Sweep takes a
 * snapshot of the record, starts one thread per host and runs RemoveOn on each: a fresh connection
 * and one `rm -f` command for all of that host's paths. Afterwards it forgets only the paths whose
 * removal succeeded. RemoveOn reports per host, all or nothing: any failure leaves every path of
 * that host recorded.
 */
#include "hostremote/staging.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "util/format.h"
#include "util/interrupt.h"
#include "util/text.h"

namespace hostremote {

namespace {

// Removes `paths` on one fresh connection; the paths it could not remove.
std::vector<std::string> RemoveOn(ConnectOptions opts, const std::vector<std::string>& paths) {
  // This one deadline covers dialling and the command together, so each host's removal ends within
  // kStagingSweepLimit even when the node hangs.
  const auto limit = util::Context().WithTimeout(kStagingSweepLimit);
  // Caps the set-up at kStagingSweepConnect: the default 30000 ms becomes 5000 ms, while a
  // caller's 2000 ms stays 2000 ms.
  opts.timeout = std::min<std::chrono::milliseconds>(opts.timeout, kStagingSweepConnect);
  auto client = SshClient::Dial(opts, limit);
  if (!client) return paths;
  auto session = (*client)->OpenSession();
  if (!session) return paths;
  std::vector<std::string> quoted;
  for (const auto& p : paths) quoted.push_back(util::ShellQuote(p));
  // All paths are removed in one quoted command. `rm -f` does not fail on a missing file, so a
  // copy that is already gone counts as removed.
  CommandOutput r = (*session)->Run("rm -f " + util::Join(quoted, " "), limit);
  return r.error ? paths : std::vector<std::string>{};
}

}  // namespace

// The static local is initialised once, even under concurrent first calls, so the sweep hook is
// registered exactly once.
StagingRegistry& StagingRegistry::Process() {
  static StagingRegistry* r = [] {
    auto* made = new StagingRegistry();  // lives as long as the process: tasks may still run at exit
    util::AtRunEnd([made] { made->Sweep(); });
    return made;
  }();
  return *r;
}

// Example: user "root", addr "node1", port 22 gives "root@node1:22". Options that differ only in
// key or password share one entry.
std::string StagingRegistry::Key(const ConnectOptions& opts) {
  return opts.user + "@" + opts.addr + ":" + std::to_string(opts.port);
}

void StagingRegistry::Add(const ConnectOptions& opts, const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  auto& host = hosts_[Key(opts)];
  // The latest options for a host replace earlier ones, so Sweep dials with whatever was added
  // last.
  host.opts = opts;
  host.paths.push_back(path);
}

void StagingRegistry::Forget(const ConnectOptions& opts, const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = hosts_.find(Key(opts));
  if (it == hosts_.end()) return;
  auto& paths = it->second.paths;
  // Removes every occurrence of `path`, including one that was added twice. An emptied host entry
  // is dropped so that Sweep skips it.
  paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
  if (paths.empty()) hosts_.erase(it);
}

std::vector<std::string> StagingRegistry::Live(const ConnectOptions& opts) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = hosts_.find(Key(opts));
  // Returns a copy taken under the lock, so the caller never sees a list that another thread is
  // changing.
  return it == hosts_.end() ? std::vector<std::string>{} : it->second.paths;
}

void StagingRegistry::Sweep() {
  std::vector<Host> pending;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The snapshot lets network waits run without holding `mu_`. Paths added after this point are
    // not part of this sweep.
    for (auto& [key, host] : hosts_) pending.push_back(host);
  }
  if (pending.empty()) return;
  // Each thread writes only its own slot of `left`, which is sized before any thread starts so
  // that it never reallocates.
  std::vector<std::vector<std::string>> left(pending.size());
  std::vector<std::thread> running;
  for (size_t i = 0; i < pending.size(); ++i) {
    try {
      running.emplace_back([&, i] { left[i] = RemoveOn(pending[i].opts, pending[i].paths); });
    } catch (const std::system_error&) {
      left[i] = RemoveOn(pending[i].opts, pending[i].paths);
    }
  }
  // Every thread captures `pending` and `left` by reference, so all of them must be joined before
  // either is read or goes out of scope.
  for (auto& t : running) t.join();
  for (size_t i = 0; i < pending.size(); ++i) {
    for (const auto& p : pending[i].paths) {
      if (std::find(left[i].begin(), left[i].end(), p) == left[i].end()) Forget(pending[i].opts, p);
    }
  }
}


}  // namespace hostremote
