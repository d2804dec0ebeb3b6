ordctl_test(systemservices_catalogue SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/base_catalogue_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/catalogue_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_test.cpp
  DEPS ordctl_systemservices_catalogue yaml-cpp)
ordctl_test(systemservices_manager SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/services_manager_test.cpp
  DEPS ordctl_systemservices_manager)
