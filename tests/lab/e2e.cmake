# Fixture of the end-to-end tests that run the built program on the lab (tests/lab/e2e.h).
if(ORDCTL_LAB_TESTS AND TARGET ordctl)
  add_library(ordctl_teste2e STATIC ${CMAKE_CURRENT_LIST_DIR}/e2e.cpp)
  ordctl_target_options(ordctl_teste2e)
  target_include_directories(ordctl_teste2e PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(ordctl_teste2e PUBLIC ordctl_testlab ordctl_util)
  target_compile_definitions(ordctl_teste2e PRIVATE
    ORDLAB_E2E_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/e2e.sh"
    ORDCTL_BINARY="$<TARGET_FILE:ordctl>")
  # e2e.h includes https_fixture.h, which finds its script through the source tree.
  target_compile_definitions(ordctl_teste2e PUBLIC ORDCTL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # Tests of the fixture run the program: it is built before them.
  add_dependencies(ordctl_teste2e ordctl)
endif()
