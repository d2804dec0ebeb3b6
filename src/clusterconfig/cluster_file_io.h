// File system helpers used by the cluster model.
#pragma once

#include <string>
#include <sys/types.h>

#include "util/error.h"

namespace clusterconfig {

// The error "<op> <path>: <system reason>" for an errno value.
util::Error ErrnoError(const char* op, const std::string& path, int err);
// The process's current directory.
util::Expected<std::string> CurrentDir();
// The file's bytes; the error carries the system's reason.
util::Expected<std::string> ReadFileBytes(const std::string& path);
// Writes through a temporary file in the same directory renamed over `path`, so a
// failure leaves an earlier file intact. A new file gets `mode`, an existing one keeps its mode.
util::Error WriteFileAtomic(const std::string& path, const std::string& data, mode_t mode);

}  // namespace clusterconfig
