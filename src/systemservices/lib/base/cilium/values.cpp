#include "systemservices/lib/generators.h"
#include "systemservices/lib/values_yaml.h"

namespace systemservices::lib::base::cilium {

// Generates the ordan-networking chart values from the control-plane node count and the cluster
// endpoint address.
util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p) {
  if (!p) return util::Error::New("invalid params");
  const Value doc = Value::Map({
      {"operator", Value::Map({{"replicas", Value::Int(p->ControlPlaneNodes < 3 ? 1 : 2)}})},
      {"k8sServiceHost", Value::Text(p->GetClusterEndpointAddress())},
      {"k8sServicePort", Value::Text("6443")},
      {"sessionAffinity", Value::Text("true")},
      {"ipam", Value::Map({{"mode", Value::Text("kubernetes")}})},
  });
  return EncodeValues(doc);
}

}  // namespace systemservices::lib::base::cilium
