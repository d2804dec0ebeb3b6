/*
 * Builds the default kubeadm and kubelet records from scratch on each call, so a caller may change
 * the copy it gets. Init and join share one node registration (the containerd socket and
 * IfNotPresent pulls), and only init skips the kube-proxy addon phase. The cluster record gets a
 * local etcd, fixed service and pod subnets, the default Kubernetes version, the build's default
 * registry and extra arguments for the control-plane components.
 */
#include "apis/kubeadm/defaults.h"

#include "util/build_settings.h"

namespace apis::kubeadm {

namespace {
NodeRegistrationOptions DefaultNodeRegistration() {
  NodeRegistrationOptions n;
  n.CRISocket = kCRISocket;
  n.ImagePullPolicy = "IfNotPresent";
  return n;
}
}  // namespace

InitConfiguration DefaultInitConfiguration() {
  InitConfiguration c;
  c.TypeMeta = {kInitConfigurationKind, kKubeadmAPIVersion};
  c.NodeRegistration = DefaultNodeRegistration();
  c.SkipPhases = {"addon/kube-proxy"};
  return c;
}

JoinConfiguration DefaultJoinConfiguration() {
  JoinConfiguration c;
  c.TypeMeta = {kJoinConfigurationKind, kKubeadmAPIVersion};
  c.NodeRegistration = DefaultNodeRegistration();
  return c;
}

ClusterConfiguration DefaultClusterConfiguration() {
  ClusterConfiguration c;
  c.TypeMeta = {kClusterConfigurationKind, kKubeadmAPIVersion};
  LocalEtcd etcd;
  etcd.ImageMeta.ImageTag = "v3.5.9-ordan";
  etcd.DataDir = "/var/lib/etcd";
  // Etcd.Local receives the whole LocalEtcd built above, tag and data directory included.
  c.Etcd.Local = etcd;
  c.Networking.ServiceSubnet = "10.96.0.0/12";
  c.Networking.PodSubnet = "172.16.0.0/16";
  c.Networking.DNSDomain = "cluster.local";
  c.KubernetesVersion = kDefaultKubernetesVersion;
  c.APIServer.ControlPlaneComponent.ExtraArgs = {
      {"authorization-mode", "Node,RBAC"},
      {"profiling", "false"},
      {"default-not-ready-toleration-seconds", "30"},
      {"default-unreachable-toleration-seconds", "30"},
  };
  c.ControllerManager.ExtraArgs = {
      {"profiling", "false"},
      {"node-monitor-period", "2s"},
      {"node-monitor-grace-period", "20s"},
      {"bind-address", "0.0.0.0"},
  };
  c.Scheduler.ExtraArgs = {
      {"profiling", "false"},
      {"bind-address", "0.0.0.0"},
  };
  c.CertificatesDir = "/etc/kubernetes/pki";
  c.ImageRepository = settings::kDefaultRegistry;
  return c;
}

KubeletConfiguration DefaultKubeletConfiguration() {
  KubeletConfiguration c;
  c.TypeMeta = {kKubeletConfigurationKind, kKubeletAPIVersion};
  c.TLSMinVersion = "VersionTLS13";
  c.RotateCertificates = true;
  // The kubelet's node status update frequency is 4 seconds.
  c.NodeStatusUpdateFrequency = util::Duration::Seconds(4);
  c.CgroupDriver = "systemd";
  c.EnableProfilingHandler = false;
  return c;
}

}  // namespace apis::kubeadm
