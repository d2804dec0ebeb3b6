ordctl_library(clusterconfig_kubeadm SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/kubeadm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kubeadm_secure.cpp
  DEPS ordctl_apis_kubeadm ordctl_k8s_yamldiff ordctl_clusterconfig_model ordctl_clusterconfig_inventory ordctl_nodeconfig OpenSSL::Crypto)
