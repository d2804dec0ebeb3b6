/*
 * Generates the ordan-metrics values. Local Grafana is always disabled, and a remote-write target
 * is added only when a remote VictoriaMetrics endpoint is configured.
 */
#include <cstdint>

#include "systemservices/lib/generators.h"
#include "systemservices/lib/values_yaml.h"
#include "util/format.h"
#include "util/url_text.h"

namespace systemservices::lib::base::prometheus {

namespace {

// MonitoringID, or a new non-negative number below 2^63 in decimal (not stored).
util::Expected<std::string> MetricsID(const params::ServiceConfigParams& p) {
  // A configured MonitoringID is used as is. Otherwise a random ID is drawn and never stored, so
  // each call draws a new one.
  if (!p.MonitoringID.empty()) return p.MonitoringID;
  unsigned char bytes[8];
  if (auto err = params::SystemRandom(bytes, sizeof bytes)) {
    return util::Errorf("failed to generate the metrics identifier: %w", err);
  }
  uint64_t id = 0;
  // The 8 bytes are packed big-endian into one 64-bit number.
  for (unsigned char b : bytes) id = id << 8 | b;
  // Masking clears the top bit so the value fits a signed 64-bit range. For example, eight 0xFF
  // bytes give 18446744073709551615, which becomes 9223372036854775807.
  return std::to_string(id & INT64_MAX);
}

}  // namespace

util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p) {
  if (!p) return util::Error::New("service params is nil");
  Value doc = Value::Map({{"grafana", Value::Map({{"enabled", Value::Bool(false)}})}});
  if (!p->RemoteVictoriaMetricsEndpoint.empty()) {
    auto id = MetricsID(*p);
    if (!id) return id.error();
    const std::string url = util::Sprintf("https://%s/insert/%s/prometheus/",
                                          util::EscapeURLHost(p->RemoteVictoriaMetricsEndpoint),
                                          util::EscapeURLPathSegment(*id));
    doc.Set("prometheus",
            Value::Map({
                {"prometheusSpec",
                 Value::Map({
                     {"remoteWrite", Value::List({Value::Map({
                                         {"url", Value::Text(url)},
                                         {"tlsConfig", Value::Map({{"insecureSkipVerify", Value::Bool(true)}})},
                                     })})},
                     {"externalLabels", Value::Map({{"cluster", Value::Text(p->ClusterName)}})},
                 })},
            }));
  }
  return EncodeValues(doc);
}

}  // namespace systemservices::lib::base::prometheus
