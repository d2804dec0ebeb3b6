/*
 * Supplies the default RemoteHostFactory: a remote Linux host built from the node's address, SSH
 * user and key.
 */
#include "clusterconfig/inventory.h"
#include "hostremote/remote_linux_host.h"

namespace clusterconfig {

hostinterface::HostExecPtr NewRemoteHost(const std::string& addr, const std::string& user, const std::string& key) {
  return std::make_shared<hostremote::RemoteLinuxHost>(addr, user, key);
}

}  // namespace clusterconfig
