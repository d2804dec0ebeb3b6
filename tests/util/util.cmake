ordctl_test(util SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/error_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/duration_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/yaml_quote_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/base64_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_text_test.cpp
  DEPS ordctl_util)
# Signals as the cancellation of the run (a process of its own: they last in it).
ordctl_test(interrupt SOURCES ${CMAKE_CURRENT_LIST_DIR}/interrupt_test.cpp DEPS ordctl_util ordctl_prompt)
