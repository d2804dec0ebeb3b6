# Installs into the work directory of a live cluster, run as a separate process on the
# lab (tests/lab/e2e.h): one lab for all the runs; beside any lab test.
if(ORDCTL_LAB_TESTS AND TARGET ordctl)
  add_executable(test_workdir_e2e ${CMAKE_CURRENT_LIST_DIR}/workdir_e2e_test.cpp)
  ordctl_target_options(test_workdir_e2e)
  target_include_directories(test_workdir_e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_workdir_e2e PRIVATE ordctl_teste2e GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(test_workdir_e2e DISCOVERY_TIMEOUT 60 PROPERTIES LABELS lab TIMEOUT 600)
endif()
