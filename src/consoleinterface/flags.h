// The command-line options of the install and remove commands turned into a
// cluster record: the flows read the configuration store only here.
#pragma once

#include <string>

#include "clusterconfig/cluster.h"
#include "util/error.h"

namespace consoleinterface {

// Options common to every install command, applied to `c`: logger, dry run, SSH
// user and key (a key that cannot be read is left for the questionnaire), node check,
// SELinux and, for a release build, the release version.
void ParseGenericInstallFlags(clusterconfig::Cluster& c);

// A new record from the options of install cluster and install management. With
// `interactive`, a missing or invalid cluster name is left for the questionnaire.
util::Expected<clusterconfig::Cluster> ParseInstallClusterFlags(bool interactive);

// "single" is a single-node control plane; any other value, "" included, three masters.
clusterconfig::ControlplaneType ParseHaType(const std::string& haType);

// Absolute path of the work directory: the option's value, else the current
// directory joined with "." + clusterName. Creates nothing.
util::Expected<std::string> CheckWorkdir(const std::string& workdir, const std::string& clusterName);

// The installed cluster's record from the work directory of the options, with the
// options of remove cluster applied.
util::Expected<clusterconfig::Cluster> ParseFromGenericRemoveFlags();

}  // namespace consoleinterface
