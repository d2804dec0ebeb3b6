# The registry known by its key, as the built program meets it on the lab
# (tests/lab/e2e.h): recorded at the first install, a changed key refused before any
# node is touched; a node redirected to other bytes; a registry of a trusted CA.
if(ORDCTL_LAB_TESTS AND TARGET ordctl)
  add_executable(test_trust_e2e ${CMAKE_CURRENT_LIST_DIR}/trust_e2e_test.cpp)
  ordctl_target_options(test_trust_e2e)
  target_include_directories(test_trust_e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_trust_e2e PRIVATE ordctl_teste2e lab_fakeapi ordctl_util GTest::gtest GTest::gtest_main
    Threads::Threads)
  gtest_discover_tests(test_trust_e2e DISCOVERY_TIMEOUT 60 PROPERTIES LABELS lab TIMEOUT 400 COST 100)
endif()
