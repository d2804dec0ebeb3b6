# The offline mirror: its steps and the installation that strings them together.
ordctl_library(mirror SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/mirror.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install.cpp
  DEPS ordctl_util ordctl_hostinterface ordctl_hostlocal ordctl_hostremote ordctl_clusterconfig_model ordctl_validator)
