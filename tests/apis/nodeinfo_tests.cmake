ordctl_test(apis_nodeinfo SOURCES ${CMAKE_CURRENT_LIST_DIR}/nodeinfo_json_test.cpp DEPS ordctl_apis_nodeinfo)
