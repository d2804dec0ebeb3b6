# Chart values: the document writer, one generator per catalogue package, and the
# look-up by service name.
ordctl_library(systemservices_values SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lib/values_yaml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lib/base/argocd/values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lib/base/cilium/values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lib/base/fluentbit/values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lib/base/grafana/values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lib/base/nginx/values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lib/base/prometheus/values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lib/base/ordan-services/values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lib/base/ordan-update/values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lib/base/trivy/values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lib/mgmt/backend/values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lib/mgmt/front/values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lib/mgmt/opensearch/values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lib/mgmt/opensearchdashboards/values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lib/mgmt/victoriametrics/values.cpp
  DEPS ordctl_systemservices_params ordctl_util)
