ordctl_library(hostinterface SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/errors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_exec.cpp
  DEPS ordctl_util)
