ordctl_test(clusterconfig_services SOURCES ${CMAKE_CURRENT_LIST_DIR}/services_test.cpp
  DEPS ordctl_clusterconfig_services lab_fakeapi)
