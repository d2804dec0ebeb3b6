ordctl_test(hostlocal SOURCES ${CMAKE_CURRENT_LIST_DIR}/local_linux_host_test.cpp DEPS ordctl_hostlocal)
