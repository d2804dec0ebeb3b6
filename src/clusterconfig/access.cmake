# Cluster access: the administrator's kubeconfig, the cluster client, CSR approval.
ordctl_library(clusterconfig_access SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/access_kubeconfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/access_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/access_csr.cpp
  DEPS ordctl_clusterconfig_model ordctl_clusterconfig_inventory ordctl_k8s_jobs ordctl_apis_ordan
    ordctl_apis_nodeconfig_scheme ordctl_validator OpenSSL::Crypto)
