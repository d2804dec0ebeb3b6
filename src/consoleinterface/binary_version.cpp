/*
 * Storage for the installer's version and build type; both strings start empty.
 */
#include "consoleinterface/binary_version.h"

namespace consoleinterface {

std::string OrdctlBinaryVersion;
std::string OrdctlBinaryBuildType;

}  // namespace consoleinterface
