/*
 * Builds the chart values for vminsert: an ingress that is enabled only when the params carry an
 * Ingress domain, with one host served under /insert on the http port and TLS from the
 * vminsert-ingress-tls secret. It also records that host in the params as
 * VictoriaMetricsInsertURI.
 */
#include "systemservices/lib/generators.h"
#include "systemservices/lib/values_yaml.h"

namespace systemservices::lib::mgmt::victoriametrics {

util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p) {
  if (!p) return util::Error::New("invalid params");
  const bool ingress = !p->Ingress.empty();
  std::string host;
  if (ingress) {
    // With Ingress "*.apps.lan" the host is "vminsert.apps.lan". Without ingress the host stays
    // empty, and the hosts and tls entries are still written, only disabled.
    host = p->BuildIngressString("vminsert");
    p->VictoriaMetricsInsertURI = host;
  }
  const Value doc = Value::Map({
      {"vminsert", Value::Map({
                       {"ingress", Value::Map({
                                       {"enabled", Value::Bool(ingress)},
                                       {"hosts", Value::List({Value::Map({
                                                     {"name", Value::Text(host)},
                                                     {"path", Value::Text("/insert")},
                                                     {"port", Value::Text("http")},
                                                 })})},
                                       {"tls", Value::List({Value::Map({
                                                   {"secretName", Value::Text("vminsert-ingress-tls")},
                                                   {"hosts", Value::Texts({host})},
                                               })})},
                                   })},
                   })},
  });
  return EncodeValues(doc);
}

}  // namespace systemservices::lib::mgmt::victoriametrics
