ordctl_test(securitychecks SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/jobs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reports_test.cpp
  DEPS ordctl_securitychecks)
