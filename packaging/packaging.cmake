# Installation layout and the Debian package: the program, its bash completion and
# its manual page, both generated at build time from the program itself.
include(GNUInstallDirs)

add_executable(ordctl_manpage ${CMAKE_CURRENT_LIST_DIR}/ordctl_manpage.cpp)
target_link_libraries(ordctl_manpage PRIVATE ordctl_cmd_manpage ${_libs})
ordctl_target_options(ordctl_manpage)

set(ORDCTL_GENERATED_DIR ${CMAKE_BINARY_DIR}/packaging)
add_custom_command(
  OUTPUT ${ORDCTL_GENERATED_DIR}/ordctl.bash
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ORDCTL_GENERATED_DIR}
  COMMAND $<TARGET_FILE:ordctl> completion bash > ${ORDCTL_GENERATED_DIR}/ordctl.bash
  DEPENDS ordctl
  COMMENT "Bash completion of ordctl"
  VERBATIM)
add_custom_command(
  OUTPUT ${ORDCTL_GENERATED_DIR}/ordctl.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ORDCTL_GENERATED_DIR}
  COMMAND $<TARGET_FILE:ordctl_manpage> > ${ORDCTL_GENERATED_DIR}/ordctl.1
  COMMAND gzip -9nf ${ORDCTL_GENERATED_DIR}/ordctl.1
  DEPENDS ordctl_manpage
  COMMENT "Manual page of ordctl"
  VERBATIM)
# The Debian changelog of a native package: one entry for this version.
set(ORDCTL_CHANGELOG ${ORDCTL_GENERATED_DIR}/changelog)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${ORDCTL_CHANGELOG} @ONLY)
add_custom_command(
  OUTPUT ${ORDCTL_GENERATED_DIR}/changelog.gz
  COMMAND gzip -9nkf ${ORDCTL_CHANGELOG}
  DEPENDS ${ORDCTL_CHANGELOG}
  VERBATIM)
add_custom_target(ordctl_docs ALL DEPENDS
  ${ORDCTL_GENERATED_DIR}/ordctl.bash ${ORDCTL_GENERATED_DIR}/ordctl.1.gz ${ORDCTL_GENERATED_DIR}/changelog.gz)

install(TARGETS ordctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ORDCTL_GENERATED_DIR}/ordctl.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ordctl)
install(FILES ${ORDCTL_GENERATED_DIR}/ordctl.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${ORDCTL_GENERATED_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ordctl)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ordctl)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "support@ordan.example")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Ordan support <support@ordan.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "installer of the Ordan container platform")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "ordctl installs Kubernetes clusters of the Ordan platform from the
 administrator's workstation: it reaches the nodes over SSH, checks them,
 installs the node agent, brings up Kubernetes with kubeadm and starts the
 platform's system services. It also adds worker nodes, removes clusters,
 runs security checks, sets up an offline mirror and prepares VM templates.")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://ordan.example")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies come from the libraries the binary links (dpkg-shlibdeps), and the three
# it loads on first use (src/dynlib), which dpkg-shlibdeps cannot see: libcurl 7.68 has
# every call the program makes, libssh 0.10 the key types and options it sets, libssl3
# holds libcrypto.so.3. yaml-cpp, libyaml and the C++ runtime are linked in statically
# (their licences are in packaging/copyright).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.68.0), libssh-4 (>= 0.10.0), libssl3 (>= 3.0.0)")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
