/*
 * Generates the ordan-logs values: an ingress and the OpenID host when the cluster has an ingress
 * domain, and a disabled ingress otherwise.
 */
#include "systemservices/lib/generators.h"
#include "systemservices/lib/values_yaml.h"

namespace systemservices::lib::mgmt::opensearch {

util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p) {
  if (!p) return util::Error::New("incorrect params");
  const bool ingress = !p->Ingress.empty();
  Value ingressValues = Value::Map({{"enabled", Value::Bool(false)}});
  if (ingress) {
    const std::string host = p->BuildIngressString("opensearch");
    // OpensearchURI is stored only here, so the fluentbit generator's fallback applies when there
    // is no ingress domain.
    p->OpensearchURI = host;
    ingressValues = Value::Map({
        {"enabled", Value::Bool(true)},
        {"hosts", Value::Texts({host})},
        {"tls", Value::List({Value::Map({
                    {"secretName", Value::Text("opensearch-ingress-tls")},
                    {"hosts", Value::Texts({host})},
                })})},
    });
  }
  const Value doc = Value::Map({
      {"ingress", ingressValues},
      {"OPENID_HOST", Value::Text(ingress ? p->BuildIngressString("auth") : std::string())},
      {"OPENID_PORT", Value::Text("")},
  });
  return EncodeValues(doc);
}

}  // namespace systemservices::lib::mgmt::opensearch
