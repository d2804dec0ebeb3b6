/*
 * Holds the four service groups, each a name-ordered map filled from its catalogue when the
 * manager is built, and answers lookups, registrations and bulk operations over them. Every
 * successful lookup through Service runs Init on the stored service with the manager's client and
 * params before returning it. Mode changes and creates go through that path and act on the shared
 * instance kept in the map.
 */
#include "systemservices/services_manager.h"

#include <utility>

#include "systemservices/catalogue.h"
#include "util/format.h"

namespace systemservices {

ServicesManager ServicesManager::New(k8s::ClientPtr clusterClient, params::ServiceConfigParams* params) {
  ServicesManager m(std::move(clusterClient), params);
  m.baseServices_ = base::BuildServices();
  m.mgmtServices_ = mgmt::BuildServices();
  m.telcoServices_ = telco::BuildServices();
  m.clientServices_ = clientcluster::BuildServices();
  return m;
}

ServiceMap* ServicesManager::Group(std::string_view group) {
  // The const overload holds the lookup. Casting away const is valid here because this object is
  // not const.
  return const_cast<ServiceMap*>(std::as_const(*this).Group(group));
}

const ServiceMap* ServicesManager::Group(std::string_view group) const {
  if (group == GroupBase) return &baseServices_;
  if (group == GroupMgmt) return &mgmtServices_;
  if (group == GroupTelco) return &telcoServices_;
  if (group == GroupClient) return &clientServices_;
  return nullptr;
}

std::vector<std::string> ServicesManager::Names(const ServiceMap& m) {
  std::vector<std::string> names;
  names.reserve(m.size());
  for (const auto& [name, svc] : m) names.push_back(name);
  return names;
}

util::Error ServicesManager::RegisterService(const std::string& group, const std::string& name, ServicePtr service) {
  if (group.empty() || name.empty() || !service) return errRegisterServiceIncorrectParams;
  ServiceMap* m = Group(group);
  if (!m) return errServiceGroupNotFound;
  // A name already present in the group is refused rather than replaced.
  if (m->count(name)) return errRegisterService;
  (*m)[name] = std::move(service);
  return {};
}

std::vector<std::string> ServicesManager::GetServiceGroups() const {
  return {GroupBase, GroupMgmt, GroupTelco, GroupClient};
}

std::vector<std::string> ServicesManager::GetServiceNames() const {
  std::vector<std::string> all;
  for (const auto& g : GetServiceGroups()) {
    // Group never returns null for the names GetServiceGroups lists, so it is dereferenced
    // directly. Names come group by group, each group in key order.
    for (auto& n : Names(*Group(g))) all.push_back(std::move(n));
  }
  return all;
}

util::Expected<ServicePtr> ServicesManager::Service(const std::string& group, const std::string& name) {
  ServiceMap* m = Group(group);
  if (!m) return errServiceGroupNotFound;
  auto it = m->find(name);
  if (it == m->end()) return errServiceNotFound;
  if (auto err = it->second->Init(clusterClient_, params_))
    return util::Errorf("failed to initialize service %s in group %s: %w", name, group, err);
  return it->second;
}

std::string ServicesManager::FindServiceGroup(const std::string& name) const {
  for (const auto& g : GetServiceGroups()) {
    // Groups are searched in the order base, mgmt, telco, client, so a name present in two groups
    // resolves to the first.
    if (Group(g)->count(name)) return g;
  }
  return "";
}

Mode ServicesManager::GetServiceMode(const std::string& name) const {
  std::string group = FindServiceGroup(name);
  if (group.empty()) return ModeAbsent;
  // at cannot throw here because FindServiceGroup has just found the name in that group.
  return Group(group)->at(name)->GetMode();
}

std::vector<std::string> ServicesManager::ByCritical(const std::string& group, bool critical) const {
  std::vector<std::string> names;
  const ServiceMap* m = Group(group);
  if (!m) return names;
  for (const auto& [name, svc] : *m) {
    if (svc->IsCritical() == critical) names.push_back(name);
  }
  return names;
}

std::vector<std::string> ServicesManager::GetCriticalServices(const std::string& group) const {
  return ByCritical(group, true);
}

std::vector<std::string> ServicesManager::GetNonCriticalServices(const std::string& group) const {
  return ByCritical(group, false);
}

util::Error ServicesManager::ChangeServiceMode(const std::string& group, const std::vector<std::string>& enabled,
                                               const std::vector<std::string>& disabled) {
  if (!Group(group)) return errServiceGroupNotFound;
  util::ErrorList errs;
  // Disabled names are handled before enabled ones, so a name in both lists ends as auto. Critical
  // services ignore disabling. A missing name is recorded and the loop goes on.
  for (const auto& name : disabled) {
    auto svc = Service(group, name);
    if (!svc) {
      errs.add(svc.error());
      continue;
    }
    if (!(*svc)->IsCritical()) (*svc)->SetMode(ModeAbsent);
  }
  for (const auto& name : enabled) {
    auto svc = Service(group, name);
    if (!svc) {
      errs.add(svc.error());
      continue;
    }
    (*svc)->SetMode(ModeAuto);
  }
  if (!errs.empty()) return util::Errorf("failed to change mode for services: %w", errs.take());
  return {};
}

util::Error ServicesManager::DeployAllServices(const util::Context& ctx, const std::string& group) {
  const ServiceMap* m = Group(group);
  if (!m) return errServiceGroupNotFound;
  util::ErrorList errs;
  // Each service is created in name order. A failure is recorded and the next service is still
  // attempted, so the returned error lists every failure.
  for (const auto& name : Names(*m)) {
    auto svc = Service(group, name);
    if (!svc) {
      errs.add(svc.error());
      continue;
    }
    if (auto err = (*svc)->Create(ctx)) errs.add(util::Errorf("create service failed %s: %w", name, err));
  }
  if (!errs.empty()) return util::Errorf("setup services failed: %w", errs.take());
  return {};
}

}  // namespace systemservices
