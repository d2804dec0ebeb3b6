# Interrupted runs of the built program: a signal at a given line of an installation on
# the lab, and at the prompts in a real terminal (tmux).
if(ORDCTL_LAB_TESTS AND TARGET ordctl)
  add_executable(test_interrupt_e2e ${CMAKE_CURRENT_LIST_DIR}/interrupt_e2e_test.cpp)
  ordctl_target_options(test_interrupt_e2e)
  target_include_directories(test_interrupt_e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_interrupt_e2e PRIVATE ordctl_teste2e ordctl_clusterconfig_model
    GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(test_interrupt_e2e DISCOVERY_TIMEOUT 60 PROPERTIES LABELS lab TIMEOUT 600 COST 150)
endif()
