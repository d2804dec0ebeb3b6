ordctl_test(systemservices_catalogue SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/base_catalogue_test.cpp
  DEPS ordctl_systemservices_catalogue)
