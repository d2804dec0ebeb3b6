/*
 * Generates the ordan-dashboards values: the ingress, the admin account and generic OAuth against
 * the "auth" host. It also writes the new admin password and the dashboards host back into the
 * params for later readers.
 */
#include "systemservices/lib/generators.h"
#include "systemservices/lib/values_yaml.h"

namespace systemservices::lib::base::grafana {

util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p) {
  if (!p) return util::Error::New("invalid params");
  // A fresh password is drawn on every call. A second call therefore overwrites MonitoringPass and
  // produces different values.
  auto password = params::RandToken(params::SecretLength);
  if (!password) return password.error();
  p->MonitoringPass = *password;
  const std::string host = p->BuildIngressString("dashboards");
  p->MonitoringDashboards = host;
  const std::string authBase = "http://" + p->BuildIngressString("auth");
  // The client secret comes from the shared getter that the backend generator also reads, so both
  // ends of the "grafana" OAuth client agree.
  auto secret = p->GetGrafanaClientSecret();
  if (!secret) return secret.error();

  const Value oauth = Value::Map({
      {"client_id", Value::Text("grafana")},
      {"client_secret", Value::Text(*secret)},
      {"auth_url", Value::Text(authBase + "/oauth/authorize")},
      {"token_url", Value::Text(authBase + "/oauth/token")},
      {"api_url", Value::Text(authBase + "/oauth/user_info")},
  });
  // By default root_url is the bare host without a scheme.
  Value ini = Value::Map({
      {"server", Value::Map({{"root_url", Value::Text(host)}})},
      {"auth.generic_oauth", oauth},
  });
  // The management cluster's dashboards sign out through the web interface.
  if (p->GetClusterType() == params::ClusterTypePlatform) {
    ini = Value::Map({
        {"auth", Value::Map({{"signout_redirect_url",
                              Value::Text("http://" + p->BuildIngressString("front") + "/logout")}})},
        {"server", Value::Map({{"root_url", Value::Text("http://" + host)}})},
        {"auth.generic_oauth", oauth},
    });
  }
  const Value doc = Value::Map({
      {"ingress", Value::Map({
                      {"enabled", Value::Bool(!p->Ingress.empty())},
                      {"hosts", Value::Texts({host})},
                      {"tls", Value::List({Value::Map({{"hosts", Value::Texts({host})}})})},
                  })},
      {"adminUser", Value::Text("admin")},
      {"adminPassword", Value::Text(*password)},
      {"grafana.ini", ini},
  });
  return EncodeValues(doc);
}

}  // namespace systemservices::lib::base::grafana
