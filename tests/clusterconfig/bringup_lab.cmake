ordctl_test(clusterconfig_bringup_lab SOURCES ${CMAKE_CURRENT_LIST_DIR}/bringup_lab_test.cpp
  DEPS ordctl_clusterconfig_bringup ordctl_clusterconfig_services ordctl_clusterconfig_ingress
    ordctl_clusterconfig_lb ordctl_hostremote lab_fakeapi ordctl_testlab LAB LOCKS lab_vip)
# Benchmark driver for scripts/bench_bringup.sh (not a test).
add_executable(bench_bringup EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/bench_bringup.cpp)
ordctl_target_options(bench_bringup)
target_include_directories(bench_bringup PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_bringup PRIVATE ordctl_clusterconfig_bringup ordctl_clusterconfig_services
  ordctl_clusterconfig_ingress ordctl_clusterconfig_lb ordctl_hostremote lab_fakeapi ordctl_testlab)
