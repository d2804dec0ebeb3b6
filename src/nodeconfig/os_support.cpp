/*
 * Keeps the table of supported operating systems: for each os-release name, its architecture, an
 * optional release regex and its kernel version ranges. BuildSupportedSystems compiles each regex
 * and joins each entry's ranges into one Constraint, stopping at the first bad entry.
 * SupportedSystems builds the table once, and aborts the process if building fails. A
 * namespace-scope reference forces this build when the program starts.
 */
#include "nodeconfig/os_support.h"

#include <cstdio>
#include <cstdlib>

#include "util/format.h"
#include "util/text.h"

namespace nodeconfig {

const std::vector<OperatingSystemEntry>& SupportedSystemEntries() {
  static const std::vector<OperatingSystemEntry> entries = {
      {"Astra Linux (Orel)", "x86_64", "\\b(orel)\\b", {"~ 5.10.0"}},
      {"astra", "x86_64", "\\b(1.7_x86-64)\\b", {"~5.4.0", "~5.10", "~5.15"}},
      {"debian", "x86_64", "\\b(bullseye)\\b", {"~ 5.10.0"}},
      {"ubuntu", "x86_64", "\\b(focal|jammy)\\b", {"~5.4.0", "~5.10.0", "~5.15"}},
      {"ol", "x86_64", "", {"~5.4.17"}},
      {"redos", "x86_64", "", {"~5.15", "~5.10", "~6.1"}},
      {"rels", "x86_64", "", {"~5.15"}},
      {"rocky", "x86_64", "", {"~4.18"}},
      {"rhel", "x86_64", "", {"~4.18"}},
  };
  return entries;
}

util::Expected<std::map<std::string, OperatingSystem>> BuildSupportedSystems(
    const std::vector<OperatingSystemEntry>& entries) {
  std::map<std::string, OperatingSystem> table;
  for (const auto& entry : entries) {
    OperatingSystem os;
    os.arch = entry.arch;
    os.releasePattern = entry.release;
    if (!entry.release.empty()) {
      try {
        // An empty pattern skips compiling and leaves os.release default-constructed;
        // releasePattern keeps the source text either way.
        os.release = std::regex(entry.release, std::regex::ECMAScript);
      } catch (const std::regex_error& e) {
        return util::Errorf("некорректный шаблон релиза %q системы %s: %s", entry.release, entry.name, e.what());
      }
    }
    // The ranges are joined as alternatives: {"~5.4.0", "~5.10"} becomes "~5.4.0 || ~5.10".
    auto constraint = Constraint::Parse(util::Join(entry.kernelRanges, " || "));
    if (!constraint) return util::Errorf("некорректные версии ядра системы %s: %w", entry.name, constraint.error());
    os.kernelConstraint = *constraint;
    // A repeated name would replace the earlier entry.
    table[entry.name] = std::move(os);
  }
  return table;
}

const std::map<std::string, OperatingSystem>& SupportedSystems() {
  static const std::map<std::string, OperatingSystem> table = [] {
    auto built = BuildSupportedSystems(SupportedSystemEntries());
    if (!built) {
      std::fprintf(stderr, "%s\n", built.error().message().c_str());
      // Aborts after printing the error, because the table is needed and cannot be built.
      std::abort();
    }
    return std::move(built).value();
  }();
  return table;
}

}  // namespace nodeconfig

namespace nodeconfig {
namespace {
// Builds the table when the program starts, so a malformed entry stops it at once.
[[maybe_unused]] const auto& kTableAtStart = SupportedSystems();
}  // namespace
}  // namespace nodeconfig
