/*
 * Builds batch reads and writes out of the single-file HostExec calls, and the command that
 * removes staging copies left in the account's home by earlier runs.
 */
#include "hostinterface/host_exec.h"

#include <chrono>
#include <sstream>

#include "util/format.h"

namespace hostinterface {

// Writes the files one by one in order, each from a stream over its content. A failure is stored
// in that file's slot and the next file is still tried, so the result has one entry per file.
std::vector<util::Error> HostExec::WriteFiles(const util::Context& ctx, bool asRoot,
                                              const std::vector<FileToWrite>& files) {
  std::vector<util::Error> results;
  results.reserve(files.size());
  for (const auto& f : files) {
    std::istringstream in(f.content);
    results.push_back(WriteFile(ctx, asRoot, in, f.path, f.mode));
  }
  return results;
}

std::vector<util::Expected<std::string>> HostExec::ReadFiles(const util::Context& ctx, bool asRoot,
                                                             const std::vector<std::string>& paths) {
  std::vector<util::Expected<std::string>> results;
  results.reserve(paths.size());
  for (const auto& path : paths) results.push_back(ReadFile(ctx, asRoot, path));
  return results;
}

namespace {
// When the program started: the account's copies older than that are a dead run's.
const std::chrono::system_clock::time_point kRunStart = std::chrono::system_clock::now();
}  // namespace

// Deletes entries at the top of the home directory named with kStagingPrefix whose modification
// time is not newer than this run's start. That start is in epoch seconds, taken once at startup,
// so copies made during this run are kept.
std::string RemoveStaleStagingCommand() {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(kRunStart.time_since_epoch()).count();
  return util::Sprintf("find ~ -maxdepth 1 -name '%s*' ! -newermt @%d -delete", kStagingPrefix, secs);
}

}  // namespace hostinterface
