// Semantic versions as Kubernetes releases are written ("v1.28.3", "1.28").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace apis::kubeadm {

struct Version {
  uint64_t Major = 0;
  uint64_t Minor = 0;
  uint64_t Patch = 0;
  std::vector<std::string> Pre;  // pre-release identifiers
  std::string Build;             // build metadata (ignored in comparisons)

  // Semantic version precedence (a pre-release sorts before its release).
  int Compare(const Version& other) const;
  bool operator<(const Version& other) const { return Compare(other) < 0; }
};

// Parses leniently: surrounding blanks, a leading "v", leading zeros and missing
// minor or patch parts are accepted.
util::Expected<Version> ParseTolerantVersion(std::string_view text);

}  // namespace apis::kubeadm
