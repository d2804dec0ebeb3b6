ordctl_library(systemservices_catalogue SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/base_catalogue.cpp)
