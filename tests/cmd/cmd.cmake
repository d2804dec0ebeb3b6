ordctl_test(cmd_store SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_store_test.cpp DEPS ordctl_cmd_store)
ordctl_test(cmd_tree SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cli_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/help_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/execute_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/completion_test.cpp
  DEPS ordctl_cmd_tree)
# The built program itself, run as a separate process.
target_compile_definitions(test_cmd_tree PRIVATE ORDCTL_CLI_DRIVER="$<TARGET_FILE:ordctl>")
add_dependencies(test_cmd_tree ordctl)
ordctl_test(cmd_manpage SOURCES ${CMAKE_CURRENT_LIST_DIR}/manpage_test.cpp DEPS ordctl_cmd_manpage)
