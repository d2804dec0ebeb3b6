ordctl_library(systemservices_params SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/service_config_params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rand_token.cpp
  DEPS ordctl_util yaml-cpp)
