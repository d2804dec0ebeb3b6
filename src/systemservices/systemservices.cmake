# Service types, the catalogues of the four groups and the services manager.
ordctl_library(systemservices_catalogue SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/catalogue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/base_catalogue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mgmt_catalogue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/telco_catalogue.cpp
  DEPS ordctl_apis_ordan ordctl_k8s_client ordctl_systemservices_params ordctl_systemservices_values ordctl_util)
ordctl_library(systemservices_manager SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/services_manager.cpp
  DEPS ordctl_systemservices_catalogue)
