// The node agent package as the installer itself downloads it, and the agent's
// version text. Both the in-memory packages and the recorded version live for the run.
#pragma once

#include <chrono>
#include <string>

#include "hostinterface/host_exec.h"
#include "util/download_limits.h"
#include "util/error.h"

namespace nodeconfig {

// Version installed when none (or "latest") is asked for.
inline constexpr char OrddLatestVersion[] = "2.1.4";
// The agent's program on a node.
inline constexpr char OrddBinary[] = "/usr/sbin/ordd";
// The node's configuration document read by "ordd setup".
inline constexpr char OrddConfigPath[] = "/etc/ordd/nci.json";

// The largest package the installer's own download keeps in memory: far above any
// agent package, so only a wrong address (an archive, an endless stream) meets it.
inline constexpr long long OrddPackageMaxBytes = 512LL << 20;

// Limits of the installer's own download of the package: those of every download
// (util/download_limits.h), and no body above MaxBytes. A registry that stalls cannot
// hold the package's lock, and the node waiting for it, for ever.
struct OrddDownloadLimits {
  std::chrono::seconds ConnectTimeout = util::kDownloadConnectTimeout;
  long LowSpeedBytes = util::kDownloadLowSpeedBytes;
  std::chrono::seconds LowSpeedTime = util::kDownloadLowSpeedTime;
  long long MaxBytes = OrddPackageMaxBytes;
};

// Package bytes from `address` (HTTPS to a trusted registry, validator/registry_trust.h;
// no proxy), downloaded
// once per address and run: callers for one address wait for each other under that
// address's lock and share the bytes; another address (the rpm beside the deb) is a
// download of its own. A failed download is not kept.
util::Expected<std::string> getOrddPackage(const std::string& address, const OrddDownloadLimits& limits = {});

// The check of the registry the agent comes from, made before any node is touched: a
// registry whose key is not the recorded one stops the run here with
// validator::ErrRegistryKeyChanged, and one met for the first time is recorded. A
// registry this machine cannot reach now is left to the download, which checks it
// again: a node that already runs the wanted agent needs no download at all. The
// build's development registry (settings::kExemptRegistry) is checked at its downloads only.
util::Error CheckOrddRegistry(const std::string& registry);

// The version after "Версия:  " on the first line holding it; "undefined" without one.
std::string parseOrddVersion(const std::string& text);

// The agent version read back after the first installation of this run ("" before).
std::string RecordedOrddVersion();
void SetRecordedOrddVersion(const std::string& version);

// Forgets the in-memory packages and the recorded version (a new run).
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

// The node's own downloads of the package to its target, both bounded by the limits
// of every download and failing on an HTTP error status.
std::string NodeCurlCommand(const OrddPackageSource& src);
std::string NodeWgetCommand(const OrddPackageSource& src);

// Puts the package on the node at src.target: the node's curl, else its wget, else
// the installer's own download (getOrddPackage) written to the node as root, 0644.
// A file the node downloaded itself must have the SHA-256 of the installer's own
// download; otherwise it is removed and the error names the node and both digests.
util::Error DownloadOrddPackageToNode(const util::Context& ctx, const hostinterface::HostExecPtr& exec,
                                      const OrddPackageSource& src);

}  // namespace nodeconfig
