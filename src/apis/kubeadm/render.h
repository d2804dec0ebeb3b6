// YAML documents of the kubeadm and kubelet records as kubeadm and the kubelet read
// them: the kubeadm records converted to the kubeadm API a Kubernetes version calls
// for, every record written with its JSON names the way the API machinery writes YAML.
#pragma once

#include <string>

#include "apis/kubeadm/types.h"
#include "apis/kubeadm/version.h"
#include "util/error.h"

namespace apis::kubeadm {

// The kubeadm API version for a Kubernetes version: kubeadm.k8s.io/v1beta3 from 1.22
// on; older releases (whose layouts are not built in) give an error.
util::Expected<std::string> KubeadmAPIVersionFor(const Version& kubernetesVersion);

// The record converted to the kubeadm API of kubernetesVersion, as YAML.
util::Expected<std::string> MarshalInitConfiguration(const InitConfiguration& record, const Version& kubernetesVersion);
util::Expected<std::string> MarshalJoinConfiguration(const JoinConfiguration& record, const Version& kubernetesVersion);
util::Expected<std::string> MarshalClusterConfiguration(const ClusterConfiguration& record,
                                                        const Version& kubernetesVersion);

// The kubelet record as YAML (kubelet.config.k8s.io/v1beta1, no conversion).
util::Expected<std::string> MarshalKubeletConfiguration(const KubeletConfiguration& record);

}  // namespace apis::kubeadm
