/*
 * Turns catalogue rows into service objects and combines them into maps. ConfigOf copies a row's
 * catalogue fields into a Config, BuildPackage applies it to each row of one package, and
 * BuildGroup merges the maps of a group's packages through MergeServices.
 */
#include "systemservices/catalogue.h"

namespace systemservices {

Config ConfigOf(const ServiceInfo& row) {
  Config c;
  c.Name = row.Name;
  c.Description = row.Description;
  c.UIname = row.UIname;
  c.Namespace = row.Namespace;
  c.Mode = row.Mode;
  c.ExtraArgs = row.ExtraArgs;
  c.Dependency = row.Dependency;
  c.Hidden = row.Hidden;
  c.Critical = row.Critical;
  c.SingleInstance = row.SingleInstance;
  return c;
}

// The service kind is chosen per row: a row without OwnValues becomes a GenericService; a row with
// OwnValues becomes whatever `own` makes, or a plain Service when `own` is null. If two rows share
// a name, the later row's object replaces the earlier one.
ServiceMap BuildPackage(const std::vector<ServiceInfo>& rows, std::string_view package, OwnValuesFactory own) {
  ServiceMap m;
  for (const auto& row : rows) {
    if (row.Package != package) continue;
    Config c = ConfigOf(row);
    if (!row.OwnValues) {
      m[row.Name] = std::make_shared<GenericService>(std::move(c));
    } else if (own) {
      m[row.Name] = own(std::move(c));
    } else {
      m[row.Name] = std::make_shared<Service>(std::move(c));
    }
  }
  return m;
}

void MergeServices(ServiceMap& into, const ServiceMap& from) {
  for (const auto& [name, svc] : from) {
    if (name.empty() || !svc) continue;
    // Assignment overwrites, so when two packages hold the same name, the package merged later
    // wins.
    into[name] = svc;
  }
}

ServiceMap BuildGroup(const std::vector<std::string>& packages, ServiceMap (*build)(std::string_view package)) {
  ServiceMap all;
  // Each package's map is built fresh and merged in the order of `packages`.
  for (const auto& pkg : packages) MergeServices(all, build(pkg));
  return all;
}

namespace clientcluster {
ServiceMap BuildServices() { return {}; }
}  // namespace clientcluster

}  // namespace systemservices
