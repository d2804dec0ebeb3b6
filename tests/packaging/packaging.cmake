# The Debian package built, checked and unpacked (not in a sanitizer build, whose
# binary is not what users get).
if(NOT ORDCTL_SANITIZE AND TARGET ordctl_docs)
  add_test(NAME package_deb
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(package_deb PROPERTIES LABELS unit TIMEOUT 300)
endif()
