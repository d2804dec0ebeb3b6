ordctl_test(clusterconfig_nci SOURCES ${CMAKE_CURRENT_LIST_DIR}/nci_document_test.cpp
  DEPS ordctl_clusterconfig_nci yaml-cpp nlohmann_json::nlohmann_json Threads::Threads)
