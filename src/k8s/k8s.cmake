ordctl_library(k8s_client SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/errors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kubeconfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/watch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/poll.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wait.cpp
  DEPS ordctl_util ordctl_libcurl nlohmann_json::nlohmann_json yaml-cpp)

ordctl_library(k8s_jobs SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/clientset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jobs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node_restrictions.cpp
  DEPS ordctl_k8s_client)
