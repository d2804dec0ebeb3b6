/*
 * Holds a fixed table pairing system service names with their values generators; Find scans it in
 * order and returns the generator of the first name equal to the argument.
 */
#include "systemservices/values.h"

#include <utility>

#include "systemservices/lib/generators.h"

namespace systemservices::values {

namespace {

// Only these services get a generator, so every other name, the telco catalogue's included, makes
// Find return nullptr.
const std::pair<std::string_view, Generator> kGenerators[] = {
    // base
    {"ordan-cd", lib::base::argocd::GenerateValues},
    {"ordan-networking", lib::base::cilium::GenerateValues},
    {"ordan-log-operator", lib::base::fluentbit::GenerateValues},
    {"ordan-dashboards", lib::base::grafana::GenerateValues},
    {"ordan-ingress-controller", lib::base::nginx::GenerateValues},
    {"ordan-metrics", lib::base::prometheus::GenerateValues},
    {"ordan-services", lib::base::ordan_services::GenerateValues},
    {"ordan-update", lib::base::ordan_update::GenerateValues},
    {"ordan-scanner", lib::base::trivy::GenerateValues},
    // mgmt
    {"ordan-backend", lib::mgmt::backend::GenerateValues},
    {"ordan-frontend", lib::mgmt::front::GenerateValues},
    {"ordan-logs", lib::mgmt::opensearch::GenerateValues},
    {"ordan-logs-dashboards", lib::mgmt::opensearchdashboards::GenerateValues},
    {"ordan-monitoring", lib::mgmt::victoriametrics::GenerateValues},
};

}  // namespace

// Comparison is exact and case-sensitive, so "Ordan-CD" finds nothing.
Generator Find(std::string_view service) {
  for (const auto& [name, generator] : kGenerators) {
    if (name == service) return generator;
  }
  return nullptr;
}

}  // namespace systemservices::values
