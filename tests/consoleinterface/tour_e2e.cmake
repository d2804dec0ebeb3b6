# The README's tour on the kept demo (scripts/demo.sh), run as written.
if(ORDCTL_LAB_TESTS AND TARGET ordctl)
  add_executable(test_tour_e2e ${CMAKE_CURRENT_LIST_DIR}/tour_e2e_test.cpp)
  ordctl_target_options(test_tour_e2e)
  target_include_directories(test_tour_e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_tour_e2e PRIVATE ordctl_teste2e GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(test_tour_e2e DISCOVERY_TIMEOUT 60 PROPERTIES LABELS lab TIMEOUT 900 COST 220)
endif()
