add_library(ordctl_apis_nodeconfig INTERFACE)
target_include_directories(ordctl_apis_nodeconfig INTERFACE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(ordctl_apis_nodeconfig INTERFACE ordctl_apis_json)

ordctl_library(apis_nodeconfig_scheme SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/scheme.cpp
  DEPS ordctl_apis_nodeconfig ordctl_k8s_client)
