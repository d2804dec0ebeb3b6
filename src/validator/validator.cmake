ordctl_library(validator SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ipaddr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url.cpp
  ${CMAKE_CURRENT_LIST_DIR}/validator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry_version.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry_trust.cpp
  DEPS ordctl_util ordctl_libcurl nlohmann_json::nlohmann_json OpenSSL::Crypto)
