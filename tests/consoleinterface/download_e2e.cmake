# Downloads that end (the node agent's on a lab node, `mirror download` on this
# machine) as the built program (tests/lab/e2e.h). The stalled-server runs take their
# bounds' time in waiting, not in work, so they run beside other lab tests.
if(ORDCTL_LAB_TESTS AND TARGET ordctl)
  add_executable(test_download_e2e ${CMAKE_CURRENT_LIST_DIR}/download_e2e_test.cpp)
  ordctl_target_options(test_download_e2e)
  target_include_directories(test_download_e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_download_e2e PRIVATE ordctl_teste2e ordctl_util GTest::gtest GTest::gtest_main
    Threads::Threads)
  gtest_discover_tests(test_download_e2e DISCOVERY_TIMEOUT 60 PROPERTIES LABELS lab TIMEOUT 300 COST 100)
endif()
