ordctl_test(ncigenerator SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manifests_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tables_test.cpp
  DEPS ordctl_ncigenerator yaml-cpp nlohmann_json::nlohmann_json)
