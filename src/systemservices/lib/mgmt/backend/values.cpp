/*
 * Generates the ordan-backend values: the endpoints, host names, admin password, JWT key and the
 * three OAuth clients. It records BackendURI and AuthURI in the params, which later generators can
 * read.
 */
#include "systemservices/lib/generators.h"
#include "systemservices/lib/values_yaml.h"
#include "util/format.h"

namespace systemservices::lib::mgmt::backend {

// Kept as a plain entry point; Create and Update call generateValuesLatest directly.
util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p) { return generateValuesLatest(p); }

util::Expected<std::string> generateValuesLatest(params::ServiceConfigParams* p) {
  if (!p) return util::Error::New("invalid params");
  // Both URIs are stored before any secret is fetched. A getter failure below therefore returns an
  // error with the URIs already written.
  p->BackendURI = p->BuildIngressString("back");
  p->AuthURI = p->BuildIngressString("auth");
  // Each getter draws its secret once per run, so every service gets the same one.
  auto password = p->GetAdminPassword();
  if (!password) return password.error();
  auto jwtKey = p->GetJWTKey();
  if (!jwtKey) return jwtKey.error();
  auto backendSecret = p->GetBackendClientSecret();
  if (!backendSecret) return backendSecret.error();
  auto grafanaSecret = p->GetGrafanaClientSecret();
  if (!grafanaSecret) return grafanaSecret.error();
  auto opensearchSecret = p->GetOpenSearchClientSecret();
  if (!opensearchSecret) return opensearchSecret.error();

  // The front host serves as both the frontend host name and the allowed login URL.
  const std::string front = p->BuildIngressString("front");
  const Value doc = Value::Map({
      {"tls", Value::Map({{"enabled", Value::Bool(true)}})},
      {"registry_endpoint", Value::Text(p->GetSystemRegistry())},
      {"monitoring_endpoint", Value::Text(p->BuildIngressString("vminsert"))},
      {"logging_endpoint", Value::Text(p->BuildIngressString("opensearch"))},
      {"static_password", Value::Text(*password)},
      {"backend_ingress_hostname", Value::Text(p->BackendURI)},
      {"auth_ingress_hostname", Value::Text(p->AuthURI)},
      {"frontend_ingress_hostname", Value::Text(front)},
      {"allow_login_url", Value::Text(front)},
      {"cookie_domain", Value::Text(p->BuildIngressString(""))},
      {"jwt_key", Value::Text(*jwtKey)},
      {"BACKEND_CLIENT_ID", Value::Text("backend")},
      {"BACKEND_CLIENT_SECRET", Value::Text(*backendSecret)},
      {"DASHBOARDS_CLIENT_ID", Value::Text("grafana")},
      {"DASHBOARDS_CLIENT_SECRET", Value::Text(*grafanaSecret)},
      {"OPENSEARCH_CLIENT_ID", Value::Text("opensearch")},
      {"OPENSEARCH_CLIENT_SECRET", Value::Text(*opensearchSecret)},
  });
  auto text = EncodeValues(doc);
  // Only encoding errors are wrapped with the backend context; getter errors above pass through
  // unwrapped.
  if (!text) return util::Errorf("failed to marshal backend config: %w", text.error());
  return text;
}

}  // namespace systemservices::lib::mgmt::backend
