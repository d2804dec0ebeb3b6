ordctl_test(k8s_client SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/client_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kubeconfig_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kubectl_test.cpp
  DEPS ordctl_k8s_client lab_fakeapi)
