ordctl_library(consoleinterface_binver SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/binary_version.cpp)
ordctl_library(consoleinterface_flows SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/flags.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ask.cpp
  ${CMAKE_CURRENT_LIST_DIR}/questionnaire.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/add_nodes_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remove_cluster_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kubebench_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kubehunter_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mirror_install_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mirror_download_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/template_flow.cpp
  DEPS ordctl_util ordctl_cmd_store ordctl_prompt ordctl_consoleinterface_binver ordctl_clusterconfig_bringup
       ordctl_clusterconfig_services ordctl_clusterconfig_ingress ordctl_clusterconfig_access
       ordctl_clusterconfig_kubeadm ordctl_clusterconfig_inventory ordctl_clusterconfig_pipeline ordctl_securitychecks
       ordctl_clusterconfig_destroy ordctl_mirror ordctl_template)
