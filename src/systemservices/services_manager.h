// All system services of the program in four groups ("base", "mgmt", "telco",
// "client", always in this order): mode changes from the administrator's lists,
// questions about names, groups and modes, and the deployment of a whole group
// as one OrdanServiceConfig resource per service.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "k8s/client.h"
#include "systemservices/params/service_config_params.h"
#include "systemservices/service.h"
#include "util/context.h"
#include "util/error.h"

namespace systemservices {

inline constexpr const char* GroupBase = "base";
inline constexpr const char* GroupMgmt = "mgmt";
inline constexpr const char* GroupTelco = "telco";
inline constexpr const char* GroupClient = "client";

class ServicesManager {
 public:
  // A manager with four empty groups.
  ServicesManager(k8s::ClientPtr clusterClient, params::ServiceConfigParams* params)
      : clusterClient_(std::move(clusterClient)), params_(params) {}

  // A manager whose groups are filled from the catalogues (fresh service objects).
  // `params` stays the caller's; `clusterClient` may be null until one exists.
  static ServicesManager New(k8s::ClientPtr clusterClient, params::ServiceConfigParams* params);

  void SetClusterClient(k8s::ClientPtr client) { clusterClient_ = std::move(client); }
  const k8s::ClientPtr& ClusterClient() const { return clusterClient_; }

  // Adds `service` under `name` to `group`.
  util::Error RegisterService(const std::string& group, const std::string& name, ServicePtr service);

  std::vector<std::string> GetServiceGroups() const;
  std::vector<std::string> GetBaseServiceNames() const { return Names(baseServices_); }
  std::vector<std::string> GetMgmtServiceNames() const { return Names(mgmtServices_); }
  std::vector<std::string> GetTelcoServiceNames() const { return Names(telcoServices_); }
  std::vector<std::string> GetClientServiceNames() const { return Names(clientServices_); }
  // The names of all groups, group after group.
  std::vector<std::string> GetServiceNames() const;

  // The service `name` of `group`, initialised with the manager's client and params.
  util::Expected<ServicePtr> Service(const std::string& group, const std::string& name);
  // The first group holding `name`, or "".
  std::string FindServiceGroup(const std::string& name) const;
  // The mode of the service in the group FindServiceGroup names; "absent" when none holds it.
  Mode GetServiceMode(const std::string& name) const;
  // Names of the group's critical (non-critical, hidden ones included) services;
  // empty for a group that is not one of the four.
  std::vector<std::string> GetCriticalServices(const std::string& group) const;
  std::vector<std::string> GetNonCriticalServices(const std::string& group) const;

  // Switches the disabled names off (critical services keep their mode), then the
  // enabled names on. Unknown names are collected and reported together; every
  // other name is still processed.
  util::Error ChangeServiceMode(const std::string& group, const std::vector<std::string>& enabled,
                                const std::vector<std::string>& disabled);
  // Creates the resource of every service of the group, whatever its mode; failures
  // are collected and reported together after the whole group was tried.
  util::Error DeployAllServices(const util::Context& ctx, const std::string& group);

 private:
  static std::vector<std::string> Names(const ServiceMap& m);
  ServiceMap* Group(std::string_view group);
  const ServiceMap* Group(std::string_view group) const;
  std::vector<std::string> ByCritical(const std::string& group, bool critical) const;

  k8s::ClientPtr clusterClient_;
  params::ServiceConfigParams* params_ = nullptr;  // the cluster's, not owned
  ServiceMap baseServices_;
  ServiceMap mgmtServices_;
  ServiceMap telcoServices_;
  ServiceMap clientServices_;
};

}  // namespace systemservices
