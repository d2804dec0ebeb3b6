ordctl_test(clusterconfig_lb SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ingress_haproxy_test.cpp
  DEPS ordctl_clusterconfig_lb)
ordctl_test(clusterconfig_ingress SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ingress_set_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ingress_vip_test.cpp
  DEPS ordctl_clusterconfig_ingress lab_fakeapi)
