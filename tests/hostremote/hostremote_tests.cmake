ordctl_test(known_hosts SOURCES ${CMAKE_CURRENT_LIST_DIR}/known_hosts_test.cpp DEPS ordctl_hostremote)
ordctl_test(hostremote SOURCES ${CMAKE_CURRENT_LIST_DIR}/remote_linux_host_test.cpp
  DEPS ordctl_hostremote ordctl_testlab LAB TIMEOUT 600)
# Faults of host access on the lab: lost nodes, slow links, slow set-up, garbage peers.
ordctl_test(hostfaults_lab SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_faults_lab_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/lab/tcp_fixtures.cpp
  DEPS ordctl_hostremote ordctl_nodeconfig ordctl_clusterconfig_inventory ordctl_teste2e LAB SERIAL TIMEOUT 600)
# One connection in a process of its own (used by the tests above).
add_executable(dial_probe ${CMAKE_CURRENT_LIST_DIR}/dial_probe.cpp)
ordctl_target_options(dial_probe)
target_link_libraries(dial_probe PRIVATE ordctl_hostremote)
if(TARGET test_hostfaults_lab)
  add_dependencies(test_hostfaults_lab dial_probe)
  # The test makes a throw-away client key with libssh itself.
  target_link_libraries(test_hostfaults_lab PRIVATE PkgConfig::LIBSSH)
endif()
# Benchmark driver for scripts/bench_host.sh (not a test).
add_executable(bench_host EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/bench_host.cpp)
ordctl_target_options(bench_host)
target_link_libraries(bench_host PRIVATE ordctl_hostremote ordctl_mirror)
