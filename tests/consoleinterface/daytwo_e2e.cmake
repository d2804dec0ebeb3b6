# install node and remove cluster run as a separate process on the lab (tests/lab/e2e.h).
# Each test installs its own cluster on a lab of its own; they run beside any lab test.
if(ORDCTL_LAB_TESTS AND TARGET ordctl)
  add_executable(test_daytwo_e2e ${CMAKE_CURRENT_LIST_DIR}/daytwo_e2e_test.cpp)
  ordctl_target_options(test_daytwo_e2e)
  target_include_directories(test_daytwo_e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_daytwo_e2e PRIVATE ordctl_teste2e GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(test_daytwo_e2e DISCOVERY_TIMEOUT 60 PROPERTIES LABELS lab TIMEOUT 900 COST 200)
endif()
