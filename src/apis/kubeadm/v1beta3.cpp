/*
 * Turns the in-memory kubeadm records into their kubeadm.k8s.io/v1beta3 form by copying each field
 * the older API has. Two helpers handle the records used in more than one place: node
 * registration, shared by init and join, and the control-plane component, shared by the API
 * server, controller manager and scheduler. Each public Convert first stamps this API's kind and
 * apiVersion into TypeMeta. It then builds optional sub-records only when the input has them.
 */
#include "apis/kubeadm/v1beta3.h"

#include "apis/kubeadm/defaults.h"

namespace apis::kubeadm::v1beta3 {

namespace {

// Copies only the six members the v1beta3 record declares, so anything else the in-memory record
// carries is left behind.
NodeRegistrationOptions ConvertNodeRegistration(const kubeadm::NodeRegistrationOptions& in) {
  NodeRegistrationOptions out;
  out.Name = in.Name;
  out.CRISocket = in.CRISocket;
  out.Taints = in.Taints;
  out.KubeletExtraArgs = in.KubeletExtraArgs;
  out.IgnorePreflightErrors = in.IgnorePreflightErrors;
  out.ImagePullPolicy = in.ImagePullPolicy;
  return out;
}

// Used three times by the ClusterConfiguration conversion. Only ExtraArgs and ExtraVolumes carry
// over.
ControlPlaneComponent ConvertComponent(const kubeadm::ControlPlaneComponent& in) {
  ControlPlaneComponent out;
  out.ExtraArgs = in.ExtraArgs;
  out.ExtraVolumes = in.ExtraVolumes;
  return out;
}

}  // namespace

InitConfiguration Convert(const kubeadm::InitConfiguration& in) {
  InitConfiguration out;
  out.TypeMeta = {kInitConfigurationKind, kAPIVersion};
  // CertificateKey is not assigned here, so the result keeps it empty.
  out.BootstrapTokens = in.BootstrapTokens;
  out.NodeRegistration = ConvertNodeRegistration(in.NodeRegistration);
  out.LocalAPIEndpoint = in.LocalAPIEndpoint;
  out.SkipPhases = in.SkipPhases;
  out.Patches = in.Patches;
  return out;
}

ClusterConfiguration Convert(const kubeadm::ClusterConfiguration& in) {
  ClusterConfiguration out;
  out.TypeMeta = {kClusterConfigurationKind, kAPIVersion};
  // Local is built only when the input has one, so an absent local etcd stays absent in the
  // output.
  if (in.Etcd.Local) {
    const kubeadm::LocalEtcd& l = *in.Etcd.Local;
    LocalEtcd local;
    local.ImageMeta = l.ImageMeta;
    local.DataDir = l.DataDir;
    local.ExtraArgs = l.ExtraArgs;
    local.ServerCertSANs = l.ServerCertSANs;
    local.PeerCertSANs = l.PeerCertSANs;
    out.Etcd.Local = local;
  }
  // External is assigned unconditionally, whether or not Local was set above.
  out.Etcd.External = in.Etcd.External;
  out.Networking = in.Networking;
  out.KubernetesVersion = in.KubernetesVersion;
  out.ControlPlaneEndpoint = in.ControlPlaneEndpoint;
  out.APIServer.ControlPlaneComponent = ConvertComponent(in.APIServer.ControlPlaneComponent);
  out.APIServer.CertSANs = in.APIServer.CertSANs;
  out.APIServer.TimeoutForControlPlane = in.APIServer.TimeoutForControlPlane;
  out.ControllerManager = ConvertComponent(in.ControllerManager);
  out.Scheduler = ConvertComponent(in.Scheduler);
  out.DNS = in.DNS;
  out.CertificatesDir = in.CertificatesDir;
  out.ImageRepository = in.ImageRepository;
  out.FeatureGates = in.FeatureGates;
  out.ClusterName = in.ClusterName;
  return out;
}

JoinConfiguration Convert(const kubeadm::JoinConfiguration& in) {
  JoinConfiguration out;
  out.TypeMeta = {kJoinConfigurationKind, kAPIVersion};
  out.NodeRegistration = ConvertNodeRegistration(in.NodeRegistration);
  out.CACertPath = in.CACertPath;
  out.Discovery.BootstrapToken = in.Discovery.BootstrapToken;
  // Only the kubeconfig path is carried into FileDiscovery. When the input has no file discovery,
  // the output's File stays unset.
  if (in.Discovery.File) out.Discovery.File = FileDiscovery{in.Discovery.File->KubeConfigPath};
  out.Discovery.TLSBootstrapToken = in.Discovery.TLSBootstrapToken;
  out.Discovery.Timeout = in.Discovery.Timeout;
  // Only LocalAPIEndpoint is copied, and JoinControlPlane's CertificateKey stays empty.
  if (in.ControlPlane) {
    JoinControlPlane cp;
    cp.LocalAPIEndpoint = in.ControlPlane->LocalAPIEndpoint;
    out.ControlPlane = cp;
  }
  out.SkipPhases = in.SkipPhases;
  out.Patches = in.Patches;
  return out;
}

}  // namespace apis::kubeadm::v1beta3
