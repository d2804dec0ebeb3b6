/*
 * Generates the ordan-cd chart values, which turn the server's ingress on or off depending on
 * whether the cluster has an ingress domain.
 */
#include "systemservices/lib/generators.h"
#include "systemservices/lib/values_yaml.h"

namespace systemservices::lib::base::argocd {

util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p) {
  if (!p) return util::Error::New("invalid params");
  const bool ingress = !p->Ingress.empty();
  // Without an ingress domain the host stays empty. The hosts and tls lists below are still
  // written, each holding one empty string, and enabled is false.
  const std::string host = ingress ? p->BuildIngressString("argocd") : std::string();
  const Value doc = Value::Map({
      {"server", Value::Map({
                     {"ingress", Value::Map({
                                     {"enabled", Value::Bool(ingress)},
                                     {"hosts", Value::Texts({host})},
                                     {"paths", Value::Texts({"/"})},
                                     {"pathType", Value::Text("Prefix")},
                                     {"tls", Value::List({Value::Map({{"hosts", Value::Texts({host})}})})},
                                 })},
                 })},
  });
  return EncodeValues(doc);
}

}  // namespace systemservices::lib::base::argocd
