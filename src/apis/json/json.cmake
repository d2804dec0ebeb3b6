ordctl_library(apis_json SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/codec.cpp
  DEPS ordctl_apis_meta)
