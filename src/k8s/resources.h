// The kinds the program works with and the scheme that maps an object's
// apiVersion and kind to its resource path.
#pragma once

#include <string>
#include <vector>

#include "util/error.h"

namespace k8s {

struct ResourceInfo {
  std::string Group;     // "" for the core group
  std::string Version;   // "v1"
  std::string Resource;  // plural, lower case: "configmaps"
  std::string Kind;      // "ConfigMap"
  bool Namespaced = true;

  // "v1" or "group/version".
  std::string APIVersion() const { return Group.empty() ? Version : Group + "/" + Version; }
  // "/api/v1" or "/apis/group/version".
  std::string BasePath() const { return Group.empty() ? "/api/" + Version : "/apis/" + Group + "/" + Version; }
  // Path of the collection, or of one object when `name` is given.
  std::string Path(const std::string& ns, const std::string& name = "") const;
};

namespace resources {
extern const ResourceInfo Namespaces;
extern const ResourceInfo Nodes;
extern const ResourceInfo ConfigMaps;
extern const ResourceInfo Secrets;
extern const ResourceInfo Pods;
extern const ResourceInfo Jobs;
extern const ResourceInfo DaemonSets;
extern const ResourceInfo Deployments;
extern const ResourceInfo CertificateSigningRequests;
extern const ResourceInfo ClusterRoleBindings;
extern const ResourceInfo OrdanServiceConfigs;
extern const ResourceInfo OrdanRepoConfigs;
extern const ResourceInfo NodeConfigs;
extern const ResourceInfo NodeConfigItems;
}  // namespace resources

// Known kinds by apiVersion and kind (list kinds "<Kind>List" resolve too).
class Scheme {
 public:
  void AddKnownType(const ResourceInfo& info);
  // The resource of apiVersion/kind; an unregistered kind is an error.
  util::Expected<ResourceInfo> ForKind(const std::string& apiVersion, const std::string& kind) const;
  const std::vector<ResourceInfo>& Types() const { return types_; }

 private:
  std::vector<ResourceInfo> types_;
};

// Registers the core/v1 kinds used here (Namespace, Node, ConfigMap, Secret, Pod).
void AddCoreV1ToScheme(Scheme& s);
// apps/v1: DaemonSet, Deployment.
void AddAppsV1ToScheme(Scheme& s);
// batch/v1: Job.
void AddBatchV1ToScheme(Scheme& s);
// The cluster client's scheme: core, apps, batch, certificates, RBAC, the operator's
// group and the node agent's group.
Scheme ClusterScheme();

}  // namespace k8s
