ordctl_library(clusterconfig_model SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cluster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cluster_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cluster_file_io.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cluster_net.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cluster_paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cluster_timezone.cpp
  ${CMAKE_CURRENT_LIST_DIR}/description.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workdir.cpp
  DEPS ordctl_util ordctl_logger ordctl_systemservices_params ordctl_validator ordctl_apis_kubeadm
       ordctl_hostinterface ordctl_nodeconfig yaml-cpp)
