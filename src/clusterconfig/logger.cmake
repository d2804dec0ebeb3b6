ordctl_library(logger SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/proxy_logger.cpp
  DEPS ordctl_util nlohmann_json::nlohmann_json)
