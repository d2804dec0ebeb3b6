ordctl_library(apis_ordan SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/types.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client.cpp
  DEPS ordctl_apis_json ordctl_k8s_client nlohmann_json::nlohmann_json)
