# The install commands run as a separate process on the lab (tests/lab/e2e.h). One
# executable; the highly available run binds an API VIP and holds the lab_vip lock,
# the others run beside any lab test.
if(ORDCTL_LAB_TESTS AND TARGET ordctl)
  add_executable(test_install_e2e ${CMAKE_CURRENT_LIST_DIR}/install_e2e_test.cpp)
  ordctl_target_options(test_install_e2e)
  target_include_directories(test_install_e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_install_e2e PRIVATE ordctl_teste2e ordctl_clusterconfig_model ordctl_nodeconfig
    ordctl_validator GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(test_install_e2e PRIVATE
    ORDCTL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ORDCTL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(test_install_e2e DISCOVERY_TIMEOUT 60 TEST_FILTER "-InstallE2E.HighlyAvailable*"
    PROPERTIES LABELS lab TIMEOUT 600)
  gtest_discover_tests(test_install_e2e DISCOVERY_TIMEOUT 60 TEST_FILTER "InstallE2E.HighlyAvailable*"
    PROPERTIES LABELS lab TIMEOUT 900 RESOURCE_LOCK lab_vip)
endif()
