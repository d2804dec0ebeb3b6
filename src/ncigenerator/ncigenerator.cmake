ordctl_library(ncigenerator SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/file_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kubevip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/secure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/containerd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/units.cpp
  ${CMAKE_CURRENT_LIST_DIR}/packages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/repos.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runtime.cpp
  DEPS ordctl_apis_nodeconfig ordctl_util)
