// Writing files on the local machine.
#pragma once

#include <sys/types.h>

#include <string>

#include "util/error.h"

namespace util {

// The user's home directory: HOME when set and not empty, else the account's entry in
// the user database; "" when neither gives one.
std::string HomeDir();

// The error "<op> <path>: <system reason>" for an errno value.
Error ErrnoError(const char* op, const std::string& path, int err);

// The program's one atomic file writer: the data goes to a temporary file in the same
// directory, created with no access for others, synced and renamed over `path`, so a
// reader sees the old file or the whole new one and a failure leaves an earlier file
// intact. A new file gets `mode`; an existing one keeps its own mode unless `modes` is
// Replace. The temporary file has the final mode before any data is written.
enum class ExistingMode { Keep, Replace };
Error WriteFileAtomic(const std::string& path, const std::string& data, mode_t mode,
                      ExistingMode modes = ExistingMode::Keep);

}  // namespace util
