// Directory creation for the work directory.
#pragma once

#include <string>
#include <sys/types.h>

#include "util/error.h"

namespace clusterconfig {

// Creates path and its missing parents with `mode`; an existing directory is fine.
util::Error MkdirAll(const std::string& path, mode_t mode);

}  // namespace clusterconfig
