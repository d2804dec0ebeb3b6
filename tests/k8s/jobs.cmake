ordctl_test(k8s_jobs SOURCES ${CMAKE_CURRENT_LIST_DIR}/jobs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wait_test.cpp DEPS ordctl_k8s_jobs lab_fakeapi)
