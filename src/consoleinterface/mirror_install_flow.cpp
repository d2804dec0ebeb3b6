/*
 * Collects the mirror install options from the configuration store and passes them, together with
 * the binary's own version, to the mirror installer, which prints its progress to standard output.
 */
#include <iostream>

#include "cmd/config_store.h"
#include "consoleinterface/binary_version.h"
#include "consoleinterface/flows.h"
#include "mirror/install.h"
#include "util/interrupt.h"

namespace consoleinterface {

util::Error MirrorInstall() {
  mirror::InstallOptions options;
  options.address = cmd::GetString("address");
  options.sshUser = cmd::GetString("ssh-user");
  options.sshPrivateKey = cmd::GetString("ssh-private-key");
  options.local = cmd::GetBool("local");
  options.installDir = cmd::GetString("install-dir");
  options.distDir = cmd::GetString("dist-dir");
  options.bundle = cmd::GetString("bundle");
  options.containerName = cmd::GetString("container-name");
  options.containerPort = cmd::GetString("container-port");
  // The version is not an option: it is the installer's own version, which the command layer is
  // expected to set at start-up.
  options.version = OrdctlBinaryVersion;
  util::Context ctx = util::RootContext();
  return mirror::RunInstall(ctx, options, std::cout);
}

}  // namespace consoleinterface
