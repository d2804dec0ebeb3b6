ordctl_test(systemservices_params SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/params_test.cpp
  DEPS ordctl_systemservices_params)
