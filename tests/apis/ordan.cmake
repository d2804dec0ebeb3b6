ordctl_test(apis_ordan SOURCES ${CMAKE_CURRENT_LIST_DIR}/ordan_test.cpp DEPS ordctl_apis_ordan lab_fakeapi)
