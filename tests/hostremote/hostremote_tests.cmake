ordctl_test(known_hosts SOURCES ${CMAKE_CURRENT_LIST_DIR}/known_hosts_test.cpp DEPS ordctl_hostremote)
ordctl_test(hostremote SOURCES ${CMAKE_CURRENT_LIST_DIR}/remote_linux_host_test.cpp
  DEPS ordctl_hostremote ordctl_testlab LAB TIMEOUT 600)
# Benchmark driver for scripts/bench_host.sh (not a test).
add_executable(bench_host ${CMAKE_CURRENT_LIST_DIR}/bench_host.cpp)
ordctl_target_options(bench_host)
target_link_libraries(bench_host PRIVATE ordctl_hostremote)
