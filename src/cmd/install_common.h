// Texts shared by install cluster and install management.
#pragma once

#include <string>

#include "cmd/commands.h"

namespace cmd {

// The note on --ntp-servers and --disabled-system-services in the long texts.
std::string InstallHelpNote();
// "Список доступных для управления системных сервисов:" and the bracketed names of the
// manageable base services.
std::string GetFormattedBaseServicesList();
// The install examples with subcommand in place of every SUBCMD.
std::string GetFormattedExamples(const std::string& subcommand);

}  // namespace cmd
