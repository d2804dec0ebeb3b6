// The installer's own version and build type as the flows read them; the command
// layer copies them from the build settings at start-up.
#pragma once

#include <string>

namespace consoleinterface {

extern std::string OrdctlBinaryVersion;
extern std::string OrdctlBinaryBuildType;

}  // namespace consoleinterface
