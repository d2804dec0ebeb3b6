ordctl_library(nodeconfig SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cluster_node.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/os_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/semver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ordd_agent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ordd_package.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kubeadm_bootstrap.cpp
  DEPS ordctl_util ordctl_hostinterface ordctl_hostlocal ordctl_apis_nodeinfo ordctl_validator ordctl_libcurl)
