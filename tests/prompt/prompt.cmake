ordctl_test(prompt SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/prompt_test.cpp
  DEPS ordctl_prompt)
