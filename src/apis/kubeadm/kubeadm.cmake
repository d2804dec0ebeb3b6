ordctl_library(apis_kubeadm SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/defaults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/apiyaml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/version.cpp
  ${CMAKE_CURRENT_LIST_DIR}/v1beta3.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render.cpp
  DEPS ordctl_apis_json)
