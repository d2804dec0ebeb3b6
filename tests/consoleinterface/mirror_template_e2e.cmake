# mirror and template run as the built program; their scripts and the template run only
# inside lab nodes (tests/lab/e2e.h RunInNode).
if(ORDCTL_LAB_TESTS AND TARGET ordctl)
  foreach(_t mirror_e2e template_e2e)
    add_executable(test_${_t} ${CMAKE_CURRENT_LIST_DIR}/${_t}_test.cpp)
    ordctl_target_options(test_${_t})
    target_include_directories(test_${_t} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(test_${_t} PRIVATE ordctl_teste2e GTest::gtest GTest::gtest_main Threads::Threads)
    gtest_discover_tests(test_${_t} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS lab TIMEOUT 300 COST 100)
  endforeach()
endif()
