ordctl_library(hostlocal SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/local_linux_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_command.cpp
  DEPS ordctl_hostinterface ordctl_util)
