// Path functions of the cluster model.
#pragma once

#include <string>

#include "util/error.h"

namespace clusterconfig {

// "/..." unchanged; a path with "~" is expanded against the home directory; a
// relative one is joined to the current directory (both cleaned).
util::Expected<std::string> GetAbsolutePath(const std::string& path);
// Path exists and is (mustBeDir) or is not (!mustBeDir) a directory.
util::Error CheckPathExist(const std::string& path, bool mustBeDir);

// Shortest equivalent path: "." and ".." elements resolved, repeated and trailing "/" removed.
std::string CleanPath(const std::string& path);
// The non-empty elements joined with "/" and cleaned ("" when both are empty).
std::string JoinPath(const std::string& a, const std::string& b);

}  // namespace clusterconfig
