ordctl_test(nodeconfig SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/os_support_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_checks_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ordd_agent_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kubeadm_bootstrap_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/isolated_home.cpp
  DEPS ordctl_nodeconfig)

ordctl_test(nodeconfig_lab SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/nodes_lab_test.cpp ${CMAKE_SOURCE_DIR}/tests/isolated_home.cpp
  DEPS ordctl_nodeconfig ordctl_clusterconfig_inventory ordctl_hostremote ordctl_teste2e
  LAB TIMEOUT 900)
