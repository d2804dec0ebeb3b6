// The chart-value generators of the services that have their own values, one per
// catalogue package (base/<package>/values.cpp, mgmt/<package>/values.cpp). Each
// builds one YAML document from the cluster's shared parameters and fails for a
// null `p`; those noted below write results back into the parameters.
#pragma once

#include <string>

#include "systemservices/params/service_config_params.h"
#include "util/error.h"

namespace systemservices::lib {

namespace base {
// ordan-cd: the server's ingress.
namespace argocd { util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p); }
// ordan-networking: the API endpoint, operator replicas and IPAM mode.
namespace cilium { util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p); }
// ordan-log-operator: where the cluster's logs go ("{}" on a standalone cluster).
namespace fluentbit { util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p); }
// ordan-dashboards: ingress, administrator, sign-in through the authentication
// service. Draws a new administrator password at every call (MonitoringPass) and
// stores the dashboards host (MonitoringDashboards).
namespace grafana { util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p); }
// ordan-ingress-controller: certificate name, service node ports and host ports.
namespace nginx { util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p); }
// ordan-metrics: no local dashboards; remote writing to a central metrics store
// when the cluster has one.
namespace prometheus { util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p); }
// ordan-services: the repository configuration of the cluster's registry.
namespace ordan_services { util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p); }
// ordan-update: the registry host the update service pulls from.
namespace ordan_update { util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p); }
// ordan-scanner: where the vulnerability database and the images come from.
namespace trivy { util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p); }
}  // namespace base

namespace mgmt {
// ordan-backend: registry, endpoints, host names, the administrator password, the
// signing key and the sign-in clients. Stores BackendURI and AuthURI.
// GenerateValues delegates to generateValuesLatest, the values of the current chart
// layout, which the service's Create and Update call directly.
namespace backend {
util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p);
util::Expected<std::string> generateValuesLatest(params::ServiceConfigParams* p);
}  // namespace backend
// ordan-frontend: the web interface's host names. Stores FrontendURI.
namespace front { util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p); }
// ordan-logs: the log store's ingress and sign-in host. Stores OpensearchURI when
// the cluster has an ingress domain.
namespace opensearch { util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p); }
// ordan-logs-dashboards: ingress, sign-in client and hosts. Stores
// OpensearchDashboardURI when the cluster has an ingress domain.
namespace opensearchdashboards { util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p); }
// ordan-monitoring: the insert endpoint's ingress. Stores VictoriaMetricsInsertURI
// when the cluster has an ingress domain.
namespace victoriametrics { util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p); }
}  // namespace mgmt

}  // namespace systemservices::lib
