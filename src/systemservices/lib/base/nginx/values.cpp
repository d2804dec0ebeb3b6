/*
 * Generates the ordan-ingress-controller values: the certificate common name, the LoadBalancer
 * node ports and the host-port switch.
 */
#include "systemservices/lib/generators.h"
#include "systemservices/lib/values_yaml.h"

namespace systemservices::lib::base::nginx {

util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p) {
  if (!p) return util::Error::New("invalid params");
  // With the program's own ingress VIP, traffic arrives on the VIP and neither
  // node ports nor host ports are used.
  const bool ownVIP = p->IngressKeepalived && !p->IngressVIP.empty() && !p->Ingress.empty();
  const Value doc = Value::Map({
      {"controller", Value::Map({
                         {"ordan", Value::Map({{"commonName", Value::Text(p->BuildIngressString(""))}})},
                         {"service", Value::Map({
                                         {"type", Value::Text("LoadBalancer")},
                                         {"nodePorts", Value::Map({
                                                           {"http", Value::Text(ownVIP ? "" : "30080")},
                                                           {"https", Value::Text(ownVIP ? "" : "30443")},
                                                       })},
                                     })},
                         {"hostPort", Value::Map({{"enabled", Value::Bool(!ownVIP)}})},
                     })},
  });
  return EncodeValues(doc);
}

}  // namespace systemservices::lib::base::nginx
