// The operating systems a node may run, keyed by the name the node agent reports.
#pragma once

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "nodeconfig/semver.h"

namespace nodeconfig {

// One supported system as written in the table.
struct OperatingSystemEntry {
  std::string name;
  std::string arch;
  std::string release;                   // pattern searched in the release text; "" = any
  std::vector<std::string> kernelRanges; // joined with "||"
};

// One supported system, ready to check.
struct OperatingSystem {
  std::string arch;
  std::string releasePattern;
  std::regex release;  // meaningful only when releasePattern is not empty
  Constraint kernelConstraint;
};

// The table as written.
const std::vector<OperatingSystemEntry>& SupportedSystemEntries();
// Builds a checkable table; fails on a malformed pattern or range.
util::Expected<std::map<std::string, OperatingSystem>> BuildSupportedSystems(
    const std::vector<OperatingSystemEntry>& entries);
// The table built once on first use; a malformed entry stops the program.
const std::map<std::string, OperatingSystem>& SupportedSystems();

}  // namespace nodeconfig
