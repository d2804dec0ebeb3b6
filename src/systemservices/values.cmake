ordctl_library(systemservices_values SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/values.cpp
  DEPS ordctl_systemservices_params ordctl_util)
