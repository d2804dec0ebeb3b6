// Client sets built from a kubeconfig file or from REST settings.
#pragma once

#include <memory>
#include <string>

#include "k8s/client.h"
#include "k8s/rest_config.h"

namespace k8s {

// A client set from the kubeconfig file alone (no separate server address).
util::Expected<ClientPtr> GetClientSetFromPath(const std::string& kubeconfigPath);
// A client set from REST settings; none given is an error.
util::Expected<ClientPtr> GetClientSetFromRestConfig(const RestConfig* cfg);
inline util::Expected<ClientPtr> GetClientSetFromRestConfig(const std::shared_ptr<RestConfig>& cfg) {
  return GetClientSetFromRestConfig(cfg.get());
}

}  // namespace k8s
