/*
 * Builds a Client from a kubeconfig file or from a RestConfig, wrapping each failure in its own
 * message.
 */
#include "k8s/clientset.h"

#include "util/format.h"

namespace k8s {

util::Expected<ClientPtr> GetClientSetFromPath(const std::string& kubeconfigPath) {
  auto cfg = RestConfigFromKubeconfigFile(kubeconfigPath);
  if (!cfg) return util::Errorf("не могу получить конфигурацию. Ошибка: %w", cfg.error());
  // The pointer to the local configuration is used only during this call.
  return GetClientSetFromRestConfig(&*cfg);
}

util::Expected<ClientPtr> GetClientSetFromRestConfig(const RestConfig* cfg) {
  // A null configuration is refused before Client::New.
  if (!cfg) return util::Error::New("rest.Config не может быть nil");
  auto c = Client::New(*cfg);
  if (!c) return util::Errorf("ошибка создания clientset из restconfig %s", c.error());
  return *c;
}

}  // namespace k8s
