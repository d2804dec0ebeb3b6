# The install commands run as a separate process on the lab (tests/lab/e2e.h). One
# executable; the highly available run binds an API VIP and holds the lab_vip lock,
# the others run beside any lab test.
if(ORDCTL_LAB_TESTS AND TARGET ordctl)
  add_executable(test_install_e2e ${CMAKE_CURRENT_LIST_DIR}/install_e2e_test.cpp ${CMAKE_SOURCE_DIR}/tests/isolated_home.cpp)
  ordctl_target_options(test_install_e2e)
  target_include_directories(test_install_e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_install_e2e PRIVATE ordctl_teste2e ordctl_clusterconfig_model ordctl_nodeconfig
    ordctl_validator GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(test_install_e2e DISCOVERY_TIMEOUT 60 TEST_FILTER "-InstallE2E.HighlyAvailable*"
    PROPERTIES LABELS lab TIMEOUT 600)
  gtest_discover_tests(test_install_e2e DISCOVERY_TIMEOUT 60 TEST_FILTER "InstallE2E.HighlyAvailable*"
    PROPERTIES LABELS lab TIMEOUT 900 RESOURCE_LOCK lab_vip COST 100)

  # Driver of `scripts/bench_bringup.sh --install` (not a test).
  add_executable(bench_install EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/bench_install.cpp
    ${CMAKE_SOURCE_DIR}/tests/lab/tcp_fixtures.cpp)
  ordctl_target_options(bench_install)
  target_include_directories(bench_install PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(bench_install PRIVATE ordctl_teste2e)
endif()
