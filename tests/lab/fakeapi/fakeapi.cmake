# Test helper: the in-memory Kubernetes API server and its C++ driver.
add_library(lab_fakeapi STATIC ${CMAKE_CURRENT_LIST_DIR}/fake_api_server.cpp)
ordctl_target_options(lab_fakeapi)
target_include_directories(lab_fakeapi PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(lab_fakeapi PRIVATE FAKEAPI_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/fakeapi.py")
target_link_libraries(lab_fakeapi PUBLIC ordctl_k8s_client)
