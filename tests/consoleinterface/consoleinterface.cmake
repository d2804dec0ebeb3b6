ordctl_test(consoleinterface_flags SOURCES
  ${CMAKE_SOURCE_DIR}/tests/cmd/cli_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flags_test.cpp
  DEPS ordctl_cmd_tree ordctl_consoleinterface_flows)
ordctl_test(consoleinterface_questionnaire SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/questionnaire_test.cpp
  DEPS ordctl_consoleinterface_flows)
