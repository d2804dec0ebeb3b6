ordctl_library(hostremote SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/known_hosts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ssh_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sftp_io.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_linux_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/staging.cpp
  DEPS ordctl_hostinterface ordctl_util ordctl_validator ordctl_libssh OpenSSL::Crypto)
