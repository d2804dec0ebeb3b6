# Node lists of a Cluster and the cluster-wide node checks.
ordctl_library(clusterconfig_inventory SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/inventory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/inventory_remote.cpp
  ${CMAKE_CURRENT_LIST_DIR}/inventory_tcp.cpp
  DEPS ordctl_clusterconfig_model ordctl_clusterconfig_ingress ordctl_nodeconfig ordctl_hostremote ordctl_validator)
