ordctl_test(mirror SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/mirror_steps_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mirror_install_test.cpp
  DEPS ordctl_mirror)
