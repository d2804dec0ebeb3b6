ordctl_test(clusterconfig_kubeadm SOURCES ${CMAKE_CURRENT_LIST_DIR}/kubeadm_test.cpp
  DEPS ordctl_clusterconfig_kubeadm yaml-cpp)
