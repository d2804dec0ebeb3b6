/*
 * Registers the NodeConfig and NodeConfigItem kinds with a scheme, each under GroupName and
 * Version with its lowercase plural resource name.
 */
#include "apis/nodeconfig/scheme.h"

#include "apis/nodeconfig/types.h"

namespace apis::v1beta2 {

void AddToScheme(k8s::Scheme& scheme) {
  scheme.AddKnownType(k8s::ResourceInfo{GroupName, Version, "nodeconfigs", KindNodeConfig, false});
  scheme.AddKnownType(k8s::ResourceInfo{GroupName, Version, "nodeconfigitems", KindNodeConfigItem, false});
}

}  // namespace apis::v1beta2
