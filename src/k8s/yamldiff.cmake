ordctl_library(k8s_yamldiff SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/yamldiff.cpp
  DEPS ordctl_util)
