// The node agent package as the installer itself downloads it, and the agent's
// version text. Both the in-memory package and the recorded version live for the run.
#pragma once

#include <string>

#include "util/error.h"

namespace nodeconfig {

// Version installed when none (or "latest") is asked for.
inline constexpr char OrddLatestVersion[] = "2.1.4";
// The agent's program on a node.
inline constexpr char OrddBinary[] = "/usr/sbin/ordd";
// The node's configuration document read by "ordd setup".
inline constexpr char OrddConfigPath[] = "/etc/ordd/nci.json";

// Package bytes from `address` (HTTPS, certificates not verified), downloaded once
// per run under a lock; later calls get the same bytes whatever their address.
util::Expected<std::string> getOrddPackage(const std::string& address);

// The version after "Версия:  " on the first line holding it; "undefined" without one.
std::string parseOrddVersion(const std::string& text);

// The agent version read back after the first installation of this run ("" before).
std::string RecordedOrddVersion();
void SetRecordedOrddVersion(const std::string& version);

// Forgets the in-memory package and the recorded version (a new run).
void ResetOrddRunState();

// Package file name and download address for an os-release ID; fails for an
// unsupported system with "не поддерживаемая ОС %s".
struct OrddPackageSource {
  bool deb = false;
  std::string file;     // "ordand_2.1.4_amd64.deb"
  std::string address;  // "https://<registry>/repository/..."
  std::string target;   // "/opt/<file>"
};
util::Expected<OrddPackageSource> OrddPackageFor(const std::string& osID, const std::string& version,
                                                 const std::string& registry);

}  // namespace nodeconfig
