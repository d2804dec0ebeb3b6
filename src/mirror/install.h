// `mirror install`: the steps of mirror.h strung together on the chosen host, each
// reported on the console.
#pragma once

#include <functional>
#include <iostream>
#include <string>

#include "hostinterface/host_exec.h"
#include "util/context.h"
#include "util/error.h"

namespace mirror {

// The options of the command.
struct InstallOptions {
  std::string address;  // the mirror's name or address, also the SSH target
  std::string sshUser;
  std::string sshPrivateKey;  // path of the key file
  bool local = false;
  std::string installDir = "/opt/ordan";
  std::string distDir = "/tmp";
  std::string bundle;  // a complete archive on this machine (local installs only)
  std::string containerName = "ord_offline_installer";
  std::string containerPort = "443";
  std::string version;  // the installer's own version: the images to fetch
};

// The host to install on: this machine with `local`, else the address over SSH with
// the user and the key file's content.
util::Expected<hostinterface::HostExecPtr> MirrorParseFlags(const InstallOptions& options);

using HostSelector = std::function<util::Expected<hostinterface::HostExecPtr>(const InstallOptions&)>;

// The whole installation; progress goes to `console` (no line feeds but where the
// steps end). The first failing step ends it.
util::Error RunInstall(const util::Context& ctx, const InstallOptions& options, std::ostream& console = std::cout,
                       const HostSelector& selectHost = MirrorParseFlags);

}  // namespace mirror
