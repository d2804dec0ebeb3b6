# Start-up of the platform in a new cluster: the init Job, the service groups, the readiness wait.
ordctl_library(clusterconfig_services SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/services_handler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services_init.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services_wait.cpp
  DEPS ordctl_clusterconfig_access ordctl_clusterconfig_inventory ordctl_systemservices_manager ordctl_k8s_jobs
    ordctl_apis_ordan)
