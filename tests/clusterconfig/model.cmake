ordctl_test(clusterconfig_model SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/model_codec_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_paths_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_setters_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_description_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_quoting_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_address_test.cpp
  DEPS ordctl_clusterconfig_model)
# Resolution failures, in a network namespace of its own (needs root).
ordctl_test(clusterconfig_model_lab SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_lab_test.cpp
  DEPS ordctl_clusterconfig_model LAB)
# The registry setter against a local HTTPS server (python3, loopback only).
ordctl_test(clusterconfig_model_registry SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_registry_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/isolated_home.cpp
  DEPS ordctl_clusterconfig_model TIMEOUT 60)
