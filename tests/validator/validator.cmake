ordctl_test(validator SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/validator_test.cpp
  DEPS ordctl_validator)
ordctl_test(validator_registry SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/registry_version_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry_trust_test.cpp ${CMAKE_SOURCE_DIR}/tests/isolated_home.cpp
  DEPS ordctl_validator TIMEOUT 60)
