# The questionnaire in a real terminal (tmux) and with piped answers, the built program
# run as a separate process; one test installs on a lab node.
if(ORDCTL_LAB_TESTS AND TARGET ordctl)
  add_executable(test_interactive_e2e ${CMAKE_CURRENT_LIST_DIR}/interactive_e2e_test.cpp)
  ordctl_target_options(test_interactive_e2e)
  target_include_directories(test_interactive_e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_interactive_e2e PRIVATE ordctl_teste2e ordctl_clusterconfig_model
    GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(test_interactive_e2e DISCOVERY_TIMEOUT 60 PROPERTIES LABELS lab TIMEOUT 420)
endif()
