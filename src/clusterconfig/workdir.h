// Directory creation for the work directory, and the files of an earlier run kept aside.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "util/error.h"

namespace clusterconfig {

// Mode of the subdirectory that keeps an earlier run's files.
inline constexpr mode_t earlierRunDirPermissions = 0700;

// Creates path and its missing parents with `mode`; an existing directory is fine.
util::Error MkdirAll(const std::string& path, mode_t mode);

// Moves the files an earlier run left at the top of the work directory `dir` (the
// kubeadm file, the administrator's kubeconfig, the cluster file and the balancer
// file) into a new subdirectory of `dir` named after `when` in UTC, e.g.
// "20240512T101502Z" ("20240512T101502Z-2" and so on when that name is taken), with
// mode 0700. Anything else in `dir` stays. Returns the subdirectory's path, or "" when
// there was nothing to move (and then nothing is created).
util::Expected<std::string> SetAsideEarlierRun(const std::string& dir, std::chrono::system_clock::time_point when);

}  // namespace clusterconfig
