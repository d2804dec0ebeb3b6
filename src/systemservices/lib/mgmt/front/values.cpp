/*
 * Generates the ordan-frontend values: the URLs the web interface uses to reach its sibling
 * services. It stores FrontendURI as it goes.
 */
#include "systemservices/lib/generators.h"
#include "systemservices/lib/values_yaml.h"

namespace systemservices::lib::mgmt::front {

util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p) {
  if (!p) return util::Error::New("invalid params");
  p->FrontendURI = p->BuildIngressString("front");
  const Value doc = Value::Map({
      {"tls", Value::Map({{"enabled", Value::Bool(true)}})},
      {"frontend_ingress_hostname", Value::Text(p->FrontendURI)},
      {"backend_url_production", Value::Text("//" + p->BuildIngressString("back") + "/api/v1")},
      {"auth_url_production", Value::Text("//" + p->BuildIngressString("auth"))},
      {"docs_ingress_hostname", Value::Text(p->BuildIngressString("docs"))},
      {"dashboard_url_production", Value::Text("//" + p->BuildIngressString("dashboards"))},
      {"opensearch_url", Value::Text("//" + p->BuildIngressString("opensearch-dashboards"))},
  });
  return EncodeValues(doc);
}

}  // namespace systemservices::lib::mgmt::front
