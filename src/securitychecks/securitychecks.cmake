ordctl_library(securitychecks SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/jobs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kubebench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kubehunter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run.cpp
  DEPS ordctl_util ordctl_apis_json ordctl_cmd_store ordctl_clusterconfig_model ordctl_clusterconfig_access
       ordctl_k8s_jobs)
