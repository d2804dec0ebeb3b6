ordctl_test(dynlib SOURCES ${CMAKE_CURRENT_LIST_DIR}/loader_test.cpp DEPS ordctl_libcurl ordctl_libssh OpenSSL::Crypto)
