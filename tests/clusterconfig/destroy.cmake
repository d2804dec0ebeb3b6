ordctl_test(clusterconfig_destroy SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/destroy_test.cpp
  DEPS ordctl_clusterconfig_destroy)
