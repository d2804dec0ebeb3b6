ordctl_library(prompt SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/terminal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prompt.cpp
  DEPS ordctl_util)
