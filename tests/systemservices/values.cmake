ordctl_test(systemservices_values SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/values_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/values_golden_test.cpp
  DEPS ordctl_systemservices_values yaml-cpp)
