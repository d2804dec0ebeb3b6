# Test lab helper linked by lab tests (see tests/lab/README.md).
add_library(ordctl_testlab STATIC ${CMAKE_CURRENT_LIST_DIR}/lab.cpp)
target_compile_options(ordctl_testlab PRIVATE -Wall -Wextra)
target_include_directories(ordctl_testlab PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(ordctl_testlab PRIVATE ORDLAB_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/lab.sh")
