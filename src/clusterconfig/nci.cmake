# The baseline configuration item of a node.
ordctl_library(clusterconfig_nci SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/nci.cpp
  DEPS ordctl_clusterconfig_model ordctl_ncigenerator ordctl_apis_nodeconfig ordctl_nodeconfig)
