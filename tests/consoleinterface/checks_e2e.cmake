# The check commands run as a separate process against a cluster installed on the lab
# (tests/lab/e2e.h): one test, one cluster.
if(ORDCTL_LAB_TESTS AND TARGET ordctl)
  add_executable(test_checks_e2e ${CMAKE_CURRENT_LIST_DIR}/checks_e2e_test.cpp)
  ordctl_target_options(test_checks_e2e)
  target_include_directories(test_checks_e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_checks_e2e PRIVATE ordctl_teste2e lab_fakeapi ordctl_securitychecks
    GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(test_checks_e2e DISCOVERY_TIMEOUT 60 PROPERTIES LABELS lab TIMEOUT 300 COST 100)
endif()
