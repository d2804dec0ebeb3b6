ordctl_library(apis_nodeconfig SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/meta.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_codec.cpp
  DEPS ordctl_util nlohmann_json::nlohmann_json)

ordctl_library(apis_nodeconfig_scheme SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/scheme.cpp
  DEPS ordctl_apis_nodeconfig ordctl_k8s_client)
