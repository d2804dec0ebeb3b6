ordctl_test(apis_kubeadm SOURCES ${CMAKE_CURRENT_LIST_DIR}/kubeadm_render_test.cpp DEPS ordctl_apis_kubeadm)
