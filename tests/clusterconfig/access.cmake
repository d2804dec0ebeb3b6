ordctl_test(clusterconfig_access SOURCES ${CMAKE_CURRENT_LIST_DIR}/access_test.cpp
  DEPS ordctl_clusterconfig_access lab_fakeapi OpenSSL::Crypto PkgConfig::LIBCRYPTO)
ordctl_test(clusterconfig_access_lab SOURCES ${CMAKE_CURRENT_LIST_DIR}/access_lab_test.cpp
  DEPS ordctl_clusterconfig_access lab_fakeapi ordctl_testlab LAB)
