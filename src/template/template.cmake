# Preparation of the local machine as a node template.
ordctl_library(template SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/template.cpp
  DEPS ordctl_util ordctl_hostinterface ordctl_nodeconfig ordctl_clusterconfig_model ordctl_clusterconfig_nci)
