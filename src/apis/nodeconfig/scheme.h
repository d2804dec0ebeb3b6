// Registration of the node agent's kinds in the cluster client's type scheme.
#pragma once

#include "k8s/resources.h"

namespace apis::v1beta2 {

// Adds NodeConfig and NodeConfigItem (and with them their list kinds) under
// node.ordan.example/v1beta2; both are cluster-scoped.
void AddToScheme(k8s::Scheme& scheme);

}  // namespace apis::v1beta2
