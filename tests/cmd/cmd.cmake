# The program's entry linked with the command tree only, so the command-line tests
# do not wait for every other library.
add_executable(ordctl_cli_driver ${CMAKE_SOURCE_DIR}/src/main.cpp)
ordctl_target_options(ordctl_cli_driver)
target_link_libraries(ordctl_cli_driver PRIVATE ordctl_cmd_tree)

ordctl_test(cmd_store SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_store_test.cpp DEPS ordctl_cmd_store)
ordctl_test(cmd_tree SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cli_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/help_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/execute_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/completion_test.cpp
  DEPS ordctl_cmd_tree)
target_compile_definitions(test_cmd_tree PRIVATE ORDCTL_CLI_DRIVER="$<TARGET_FILE:ordctl_cli_driver>")
add_dependencies(test_cmd_tree ordctl_cli_driver)
