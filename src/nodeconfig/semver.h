// Semantic versions and version constraints: exact versions and tilde ranges
// ("~5.10", "~ 5.10.0"), joined with "||".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/error.h"

namespace nodeconfig {

struct Version {
  uint64_t Major = 0;
  uint64_t Minor = 0;
  uint64_t Patch = 0;
  auto operator<=>(const Version&) const = default;
  std::string String() const;
};

// "A", "A.B" or "A.B.C" (an optional leading "v", decimal numbers).
util::Expected<Version> ParseVersion(const std::string& text);

// Versions in [Low, High).
struct VersionRange {
  Version Low;
  Version High;
  bool Contains(const Version& v) const { return Low <= v && v < High; }
};

class Constraint {
 public:
  // Parses "~A[.B[.C]]" or "A[.B[.C]]" terms joined with "||"; blanks around terms and after "~" are allowed.
  static util::Expected<Constraint> Parse(const std::string& text);
  // True when the version lies in any of the ranges.
  bool Check(const Version& v) const;
  const std::vector<VersionRange>& Ranges() const { return ranges_; }

 private:
  std::vector<VersionRange> ranges_;
};

}  // namespace nodeconfig
