ordctl_test(k8s_yamldiff SOURCES ${CMAKE_CURRENT_LIST_DIR}/yamldiff_test.cpp DEPS ordctl_k8s_yamldiff)
