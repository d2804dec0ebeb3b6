ordctl_library(cmd_store SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/config_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/errors.cpp
  DEPS ordctl_util)
ordctl_library(cmd_tree SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/completion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/execute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/root.cpp
  ${CMAKE_CURRENT_LIST_DIR}/version.cpp
  ${CMAKE_CURRENT_LIST_DIR}/help.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_cluster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_management.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_node.cpp
  ${CMAKE_CURRENT_LIST_DIR}/check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/check_kubebench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/check_kubehunter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mirror.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mirror_download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mirror_install.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remove.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remove_cluster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/template.cpp
  DEPS ordctl_util ordctl_cmd_store ordctl_consoleinterface_flows ordctl_consoleinterface_binver
       ordctl_systemservices_catalogue ordctl_validator)
# The manual page renderer: used by the build's page generator, not by the program.
ordctl_library(cmd_manpage SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/manpage.cpp
  DEPS ordctl_util ordctl_cmd_tree)
