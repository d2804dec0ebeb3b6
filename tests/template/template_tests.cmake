ordctl_test(template SOURCES ${CMAKE_CURRENT_LIST_DIR}/template_test.cpp DEPS ordctl_template)
