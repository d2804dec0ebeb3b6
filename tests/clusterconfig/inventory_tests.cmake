ordctl_test(clusterconfig_inventory SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/inventory_test.cpp
  DEPS ordctl_clusterconfig_inventory)
