# Removal of a cluster from its nodes.
ordctl_library(clusterconfig_destroy SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/destroy.cpp
  DEPS ordctl_clusterconfig_model ordctl_nodeconfig)
