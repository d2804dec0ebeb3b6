ordctl_test(clusterconfig_bringup SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/bringup_prepare_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bringup_join_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bringup_init_test.cpp
  DEPS ordctl_clusterconfig_bringup lab_fakeapi)
