ordctl_test(logger SOURCES ${CMAKE_CURRENT_LIST_DIR}/logger_test.cpp DEPS ordctl_logger)
