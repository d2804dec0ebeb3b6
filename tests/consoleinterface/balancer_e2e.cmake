# An install through the real HAProxy on a lab balancer host, run as a separate process
# (tests/lab/e2e.h); the balancer holds two fixed lab addresses: the lab_vip lock.
if(ORDCTL_LAB_TESTS AND TARGET ordctl)
  add_executable(test_balancer_e2e ${CMAKE_CURRENT_LIST_DIR}/balancer_e2e_test.cpp)
  ordctl_target_options(test_balancer_e2e)
  target_include_directories(test_balancer_e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(test_balancer_e2e PRIVATE ORDLAB_SCRIPT="${CMAKE_SOURCE_DIR}/tests/lab/lab.sh")
  target_link_libraries(test_balancer_e2e PRIVATE ordctl_teste2e GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(test_balancer_e2e DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS lab TIMEOUT 600 RESOURCE_LOCK lab_vip COST 100)
endif()
