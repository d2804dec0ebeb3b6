# Example HAProxy configuration text (no dependency on the cluster record).
ordctl_library(clusterconfig_lb SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/lb_haproxy.cpp
  DEPS ordctl_util)
# Ingress, VIPs and the balancer file of a Cluster.
ordctl_library(clusterconfig_ingress SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ingress_set.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ingress_vip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lb_apivip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lb_config.cpp
  DEPS ordctl_clusterconfig_model ordctl_clusterconfig_lb ordctl_validator ordctl_k8s_client
    nlohmann_json::nlohmann_json)
