/*
 * Generates the ordan-logs-dashboards values: the ingress, the "opensearch" OAuth client and the
 * auth and front hosts.
 */
#include "systemservices/lib/generators.h"
#include "systemservices/lib/values_yaml.h"

namespace systemservices::lib::mgmt::opensearchdashboards {

util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p) {
  if (!p) return util::Error::New("incorrect params");
  const bool ingress = !p->Ingress.empty();
  Value ingressValues = Value::Map({{"enabled", Value::Bool(false)}});
  if (ingress) {
    const std::string host = p->BuildIngressString("opensearch-dashboards");
    p->OpensearchDashboardURI = host;
    // The backend's service name and port are written as empty strings.
    const Value backend = Value::Map({{"serviceName", Value::Text("")}, {"servicePort", Value::Text("")}});
    ingressValues = Value::Map({
        {"enabled", Value::Bool(true)},
        {"hosts", Value::List({Value::Map({
                      {"host", Value::Text(host)},
                      {"paths", Value::List({Value::Map({{"path", Value::Text("/")}, {"backend", backend}})})},
                  })})},
        {"tls", Value::List({Value::Map({
                    {"secretName", Value::Text("opensearch-dashboards-ingress-tls")},
                    {"hosts", Value::Texts({host})},
                })})},
    });
  }
  // The secret is fetched after the ingress step. On failure the error is returned, but
  // OpensearchDashboardURI may already be stored.
  auto secret = p->GetOpenSearchClientSecret();
  if (!secret) return secret.error();
  const Value doc = Value::Map({
      {"ingress", ingressValues},
      {"OPENSEARCH_CLIENT_ID", Value::Text("opensearch")},
      {"OPENSEARCH_CLIENT_SECRET", Value::Text(*secret)},
      {"OPENID_HOST", Value::Text(ingress ? p->BuildIngressString("auth") : std::string())},
      {"OPENID_PORT", Value::Text("")},
      {"FRONTEND_HOST", Value::Text(ingress ? p->BuildIngressString("front") : std::string())},
  });
  return EncodeValues(doc);
}

}  // namespace systemservices::lib::mgmt::opensearchdashboards
