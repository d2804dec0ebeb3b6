ordctl_library(hostinterface SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/errors.cpp
  DEPS ordctl_util)
