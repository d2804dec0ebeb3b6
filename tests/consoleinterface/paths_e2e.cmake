# Installations on one master along the quiet way and with a failing wait for the
# services, the built program run as a separate process on the lab (tests/lab/e2e.h).
if(ORDCTL_LAB_TESTS AND TARGET ordctl)
  add_executable(test_paths_e2e ${CMAKE_CURRENT_LIST_DIR}/paths_e2e_test.cpp)
  ordctl_target_options(test_paths_e2e)
  target_include_directories(test_paths_e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_paths_e2e PRIVATE ordctl_teste2e lab_fakeapi GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(test_paths_e2e DISCOVERY_TIMEOUT 60 PROPERTIES LABELS lab TIMEOUT 600)
endif()
