ordctl_library(consoleinterface_binver SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/binary_version.cpp)
ordctl_library(consoleinterface_flows SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/unavailable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_cluster_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_management_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/add_nodes_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remove_cluster_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kubebench_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kubehunter_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mirror_install_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mirror_download_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/template_flow.cpp
  DEPS ordctl_util ordctl_cmd_store ordctl_consoleinterface_binver)
