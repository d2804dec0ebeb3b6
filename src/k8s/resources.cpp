/*
 * Describes each API kind the program uses by group, version, plural resource and whether it is
 * namespaced, and builds request paths from that. A Scheme is a list of these descriptions that
 * resolves an object's apiVersion and kind back to its resource; ClusterScheme fills one with
 * every kind declared here.
 */
#include "k8s/resources.h"

#include "util/format.h"

namespace k8s {

std::string ResourceInfo::Path(const std::string& ns, const std::string& name) const {
  std::string p = BasePath();
  // A cluster-scoped kind ignores `ns`, and an empty `ns` gives the path across all namespaces:
  // Pods.Path("default", "p1") is "/api/v1/namespaces/default/pods/p1", Jobs.Path("") is
  // "/apis/batch/v1/jobs", and Nodes.Path("x", "n") is "/api/v1/nodes/n".
  if (Namespaced && !ns.empty()) p += "/namespaces/" + ns;
  p += "/" + Resource;
  if (!name.empty()) p += "/" + name;
  return p;
}

namespace resources {
// The fields in order are group, version, plural resource, kind and namespaced.
const ResourceInfo Namespaces{"", "v1", "namespaces", "Namespace", false};
const ResourceInfo Nodes{"", "v1", "nodes", "Node", false};
const ResourceInfo ConfigMaps{"", "v1", "configmaps", "ConfigMap", true};
const ResourceInfo Secrets{"", "v1", "secrets", "Secret", true};
const ResourceInfo Pods{"", "v1", "pods", "Pod", true};
const ResourceInfo Jobs{"batch", "v1", "jobs", "Job", true};
const ResourceInfo DaemonSets{"apps", "v1", "daemonsets", "DaemonSet", true};
const ResourceInfo Deployments{"apps", "v1", "deployments", "Deployment", true};
const ResourceInfo CertificateSigningRequests{"certificates.k8s.io", "v1", "certificatesigningrequests",
                                              "CertificateSigningRequest", false};
const ResourceInfo ClusterRoleBindings{"rbac.authorization.k8s.io", "v1", "clusterrolebindings",
                                       "ClusterRoleBinding", false};
// The program's own kinds are cluster-scoped.
const ResourceInfo OrdanServiceConfigs{"ops.ordan.example", "v1beta1", "ordanserviceconfigs", "OrdanServiceConfig",
                                       false};
const ResourceInfo OrdanRepoConfigs{"ops.ordan.example", "v1beta1", "ordanrepoconfigs", "OrdanRepoConfig", false};
const ResourceInfo NodeConfigs{"node.ordan.example", "v1beta2", "nodeconfigs", "NodeConfig", false};
const ResourceInfo NodeConfigItems{"node.ordan.example", "v1beta2", "nodeconfigitems", "NodeConfigItem", false};
}  // namespace resources

void Scheme::AddKnownType(const ResourceInfo& info) {
  // An entry with the same apiVersion and kind is replaced in place, so registering it twice keeps
  // one entry at its first position.
  for (auto& t : types_) {
    if (t.APIVersion() == info.APIVersion() && t.Kind == info.Kind) {
      t = info;
      return;
    }
  }
  types_.push_back(info);
}

util::Expected<ResourceInfo> Scheme::ForKind(const std::string& apiVersion, const std::string& kind) const {
  for (const auto& t : types_) {
    if (t.APIVersion() != apiVersion) continue;
    // The first match in registration order wins; "PodList" under "v1" resolves to the Pods entry.
    if (t.Kind == kind || t.Kind + "List" == kind) return t;
  }
  return util::Errorf("no kind %q is registered for version %q in scheme", kind, apiVersion);
}

void AddCoreV1ToScheme(Scheme& s) {
  for (const auto* r : {&resources::Namespaces, &resources::Nodes, &resources::ConfigMaps, &resources::Secrets,
                        &resources::Pods})
    s.AddKnownType(*r);
}

void AddAppsV1ToScheme(Scheme& s) {
  s.AddKnownType(resources::DaemonSets);
  s.AddKnownType(resources::Deployments);
}

void AddBatchV1ToScheme(Scheme& s) { s.AddKnownType(resources::Jobs); }

Scheme ClusterScheme() {
  Scheme s;
  AddCoreV1ToScheme(s);
  AddAppsV1ToScheme(s);
  AddBatchV1ToScheme(s);
  s.AddKnownType(resources::CertificateSigningRequests);
  s.AddKnownType(resources::ClusterRoleBindings);
  s.AddKnownType(resources::OrdanServiceConfigs);
  s.AddKnownType(resources::OrdanRepoConfigs);
  s.AddKnownType(resources::NodeConfigs);
  s.AddKnownType(resources::NodeConfigItems);
  return s;
}

}  // namespace k8s
