# Helpers shared by the module files (src/*/*.cmake, tests/*/*.cmake).

function(ordctl_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # The hardening Debian builds its packages with: checked buffer functions where
  # the compiler optimises, and every relocation resolved and made read-only at start.
  if(NOT ORDCTL_SANITIZE AND NOT ORDCTL_FUZZ)
    target_compile_definitions(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  endif()
  target_link_options(${target} PRIVATE -Wl,-z,relro,-z,now)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  if(ORDCTL_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# ordctl_library(NAME SOURCES a.cpp ... DEPS other_lib ...)
# Defines the static library ordctl_<NAME>; the executable links every such library.
function(ordctl_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(ordctl_${name} STATIC ${ARG_SOURCES})
  ordctl_target_options(ordctl_${name})
  target_include_directories(ordctl_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  if(ARG_DEPS)
    target_link_libraries(ordctl_${name} PUBLIC ${ARG_DEPS})
  endif()
  if(ORDCTL_SANITIZE)
    target_link_options(ordctl_${name} INTERFACE -fsanitize=address,undefined)
  endif()
  set_property(GLOBAL APPEND PROPERTY ORDCTL_LIBRARIES ordctl_${name})
endfunction()

# ordctl_test(NAME SOURCES a_test.cpp ... DEPS lib ... [LAB [SERIAL] [LOCKS name ...]])
# Defines the GoogleTest executable test_<NAME>. LAB marks tests that need the
# test lab (root, namespaces): they carry the label "lab". Each starts lab instances
# of its own, so lab tests may run side by side; SERIAL ones (bounds in wall time)
# run alone, and tests holding the same LOCKS name (a fixed lab address such as a
# VIP) never run together.
function(ordctl_test name)
  cmake_parse_arguments(ARG "LAB;SERIAL" "TIMEOUT" "SOURCES;DEPS;LOCKS" ${ARGN})
  if(ARG_LAB AND NOT ORDCTL_LAB_TESTS)
    return()
  endif()
  add_executable(test_${name} ${ARG_SOURCES})
  ordctl_target_options(test_${name})
  target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(test_${name} PRIVATE
    ORDCTL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ORDCTL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(ARG_LAB)
    set(_props LABELS lab TIMEOUT ${ARG_TIMEOUT})
    if(ARG_SERIAL)
      list(APPEND _props RUN_SERIAL TRUE)
    endif()
    if(ARG_LOCKS)
      list(JOIN ARG_LOCKS ";" _locks)
      list(APPEND _props RESOURCE_LOCK "${_locks}")
    endif()
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${_props})
  else()
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS unit TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()
