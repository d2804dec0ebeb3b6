ordctl_test(systemservices_catalogue SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/base_catalogue_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/catalogue_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_test.cpp
  DEPS ordctl_systemservices_catalogue yaml-cpp)
ordctl_test(systemservices_manager SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/services_manager_test.cpp
  DEPS ordctl_systemservices_manager)
ordctl_test(systemservices_deploy SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/deploy_test.cpp
  DEPS ordctl_systemservices_manager lab_fakeapi ordctl_testlab yaml-cpp)
# Benchmark driver for scripts/bench_services.sh (not a test).
add_executable(bench_services EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/bench_services.cpp)
ordctl_target_options(bench_services)
target_link_libraries(bench_services PRIVATE ordctl_systemservices_manager)
