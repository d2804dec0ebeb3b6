ordctl_test(consoleinterface_flags SOURCES
  ${CMAKE_SOURCE_DIR}/tests/cmd/cli_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flags_test.cpp
  DEPS ordctl_cmd_tree ordctl_consoleinterface_flows)
