ordctl_test(testlab SOURCES ${CMAKE_CURRENT_LIST_DIR}/lab_test.cpp DEPS ordctl_testlab LAB)
ordctl_test(labcluster SOURCES ${CMAKE_CURRENT_LIST_DIR}/cluster_lab_test.cpp
  DEPS lab_fakeapi ordctl_testlab ordctl_nodeconfig ordctl_hostremote OpenSSL::Crypto PkgConfig::LIBCRYPTO LAB LOCKS lab_vip)
