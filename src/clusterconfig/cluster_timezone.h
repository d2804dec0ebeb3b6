// Check of a time-zone name against a time-zone database directory.
#pragma once

#include <string>

#include "util/error.h"

namespace clusterconfig {

// Succeeds when `zone` names a TZif file inside `root` (no absolute names, no "." or
// ".." elements, nothing outside the root through links, no directories).
util::Error CheckTimeZoneName(const std::string& root, const std::string& zone);

}  // namespace clusterconfig
