ordctl_test(securitychecks SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/jobs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reports_test.cpp
  DEPS ordctl_securitychecks)
ordctl_test(securitychecks_flow SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/flow_test.cpp
  DEPS ordctl_consoleinterface_flows ordctl_securitychecks lab_fakeapi)
