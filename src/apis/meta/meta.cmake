ordctl_library(apis_meta SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/meta.cpp
  DEPS ordctl_util nlohmann_json::nlohmann_json)
