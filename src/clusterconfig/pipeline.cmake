# The install pipeline: the bring-up operations of a Cluster in the install flows' order.
ordctl_library(clusterconfig_pipeline SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/pipeline.cpp
  DEPS ordctl_clusterconfig_bringup ordctl_clusterconfig_services ordctl_clusterconfig_ingress
    ordctl_clusterconfig_kubeadm)
