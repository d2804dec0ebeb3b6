ordctl_test(apis_nodeconfig SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/nodeconfig_json_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nodeconfig_scheme_test.cpp
  DEPS ordctl_apis_nodeconfig ordctl_apis_nodeconfig_scheme)
