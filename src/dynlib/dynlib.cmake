# libcurl and libssh are loaded on first use (dlopen with RTLD_NOW) instead of at start:
# with their thirty-odd dependencies bound at once (-z now), they cost most of the start-up of
# the commands that touch no network (version, help, completion, a bad option). Modules link
# ordctl_libcurl / ordctl_libssh instead of the libraries; the headers are the libraries' own.
ordctl_library(dynlib SOURCES ${CMAKE_CURRENT_LIST_DIR}/loader.cpp DEPS ${CMAKE_DL_LIBS})
ordctl_library(libcurl SOURCES ${CMAKE_CURRENT_LIST_DIR}/curl.cpp DEPS ordctl_dynlib)
target_include_directories(ordctl_libcurl SYSTEM PUBLIC $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)
ordctl_library(libssh SOURCES ${CMAKE_CURRENT_LIST_DIR}/ssh.cpp DEPS ordctl_dynlib)
target_include_directories(ordctl_libssh SYSTEM PUBLIC $<TARGET_PROPERTY:PkgConfig::LIBSSH,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_options(ordctl_libssh PUBLIC $<TARGET_PROPERTY:PkgConfig::LIBSSH,INTERFACE_COMPILE_OPTIONS>)
