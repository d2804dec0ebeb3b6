ordctl_test(systemservices_values SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/values_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/values_yaml_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/values_golden_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/values_cases_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/values_hostile_test.cpp
  DEPS ordctl_systemservices_values ordctl_systemservices_catalogue yaml-cpp)
