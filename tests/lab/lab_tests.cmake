ordctl_test(testlab SOURCES ${CMAKE_CURRENT_LIST_DIR}/lab_test.cpp DEPS ordctl_testlab LAB)
