# libcurl, libssh and libcrypto are loaded on first use (dlopen with RTLD_NOW) instead of at
# start: with their dependencies bound at once (-z now) and libcrypto's seventeen thousand
# relocations, they cost most of the start-up of the commands that touch no network (version,
# help, completion, a bad option). Modules link ordctl_libcurl / ordctl_libssh /
# OpenSSL::Crypto instead of the libraries; the headers are the libraries' own.
ordctl_library(dynlib SOURCES ${CMAKE_CURRENT_LIST_DIR}/loader.cpp DEPS ${CMAKE_DL_LIBS})
ordctl_library(libcurl SOURCES ${CMAKE_CURRENT_LIST_DIR}/curl.cpp DEPS ordctl_dynlib)
target_include_directories(ordctl_libcurl SYSTEM PUBLIC $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)
ordctl_library(libssh SOURCES ${CMAKE_CURRENT_LIST_DIR}/ssh.cpp DEPS ordctl_dynlib)
target_include_directories(ordctl_libssh SYSTEM PUBLIC $<TARGET_PROPERTY:PkgConfig::LIBSSH,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_options(ordctl_libssh PUBLIC $<TARGET_PROPERTY:PkgConfig::LIBSSH,INTERFACE_COMPILE_OPTIONS>)
ordctl_library(libcrypto SOURCES ${CMAKE_CURRENT_LIST_DIR}/crypto.cpp DEPS ordctl_dynlib)
target_include_directories(ordctl_libcrypto SYSTEM PUBLIC $<TARGET_PROPERTY:PkgConfig::LIBCRYPTO,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_options(ordctl_libcrypto PRIVATE -fvisibility=hidden)
add_library(OpenSSL::Crypto INTERFACE IMPORTED)
set_target_properties(OpenSSL::Crypto PROPERTIES INTERFACE_LINK_LIBRARIES ordctl_libcrypto)
