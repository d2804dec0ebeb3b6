#include "hostinterface/host_exec.h"

#include <sstream>

namespace hostinterface {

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

}  // namespace hostinterface
