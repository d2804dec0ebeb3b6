# Bring-up: node preparation, kubeadm init and joins, the masters of a cluster without workers.
ordctl_library(clusterconfig_bringup SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/bringup_tasks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bringup_prepare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bringup_init.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bringup_join.cpp
  DEPS ordctl_clusterconfig_access ordctl_clusterconfig_kubeadm ordctl_clusterconfig_nci ordctl_clusterconfig_inventory
    ordctl_k8s_jobs Threads::Threads)
