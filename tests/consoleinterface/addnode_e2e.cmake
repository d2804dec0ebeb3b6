# install node given one host under two forms, run as a separate process on the lab
# (tests/lab/e2e.h); the test installs its own cluster on a lab of its own.
if(ORDCTL_LAB_TESTS AND TARGET ordctl)
  add_executable(test_addnode_e2e ${CMAKE_CURRENT_LIST_DIR}/addnode_e2e_test.cpp)
  ordctl_target_options(test_addnode_e2e)
  target_include_directories(test_addnode_e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_addnode_e2e PRIVATE ordctl_teste2e GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(test_addnode_e2e DISCOVERY_TIMEOUT 60 PROPERTIES LABELS lab TIMEOUT 900)
endif()
