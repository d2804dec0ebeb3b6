// File system helpers used by the cluster model.
#pragma once

#include <string>

#include "util/error.h"
#include "util/file.h"

namespace clusterconfig {

// "<op> <path>: <system reason>" (util/file.h).
using util::ErrnoError;
// The process's current directory.
util::Expected<std::string> CurrentDir();
// The file's bytes; the error carries the system's reason.
util::Expected<std::string> ReadFileBytes(const std::string& path);
// The atomic file writer (util/file.h).
using util::WriteFileAtomic;

}  // namespace clusterconfig
