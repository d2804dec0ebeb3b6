// Catalogues of the service groups. Each group is one data table of rows, one row
// per service, grouped into packages (one per component). A package's
// BuildServiceConfigManager turns its rows into fresh service objects; a group's
// BuildServices merges the maps of all its packages.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "systemservices/service.h"

namespace systemservices {

// Fixed catalogue entry of one service (the catalogue half of a service's
// Config: RepoName, ChartVersion and Insecure are set later by Init/Create).
struct ServiceInfo {
  std::string Name;         // service name; also chart and resource name
  std::string Package;      // catalogue package the service belongs to
  std::string UIname;       // Russian display name
  std::string Description;  // Russian description
  std::string Namespace;    // namespace of the chart's release
  std::string Mode;         // default mode: "auto", "manual" or "absent"
  bool Critical = false;
  bool Hidden = false;
  bool SingleInstance = false;
  std::vector<std::string> Dependency;          // names of services this one needs
  std::map<std::string, std::string> ExtraArgs;  // extra installation arguments
  bool OwnValues = false;  // the service generates its own chart values
};

// The Config a row describes.
Config ConfigOf(const ServiceInfo& row);

// Makes the service object of a row with values of its own.
using OwnValuesFactory = ServicePtr (*)(Config c);

// Fresh services of the rows of `package`: a Service (made by `own`) for a row
// with values of its own, a GenericService otherwise, by name.
ServiceMap BuildPackage(const std::vector<ServiceInfo>& rows, std::string_view package,
                        OwnValuesFactory own = nullptr);

// Adds the entries of `from` to `into`, skipping those with an empty name or no object.
void MergeServices(ServiceMap& into, const ServiceMap& from);

// One new map with the services of every package of a group.
ServiceMap BuildGroup(const std::vector<std::string>& packages, ServiceMap (*build)(std::string_view package));

namespace base {
// All 33 rows of the "base" group, in catalogue order.
const std::vector<ServiceInfo>& Catalogue();
// Its 20 packages.
const std::vector<std::string>& Packages();
ServiceMap BuildServiceConfigManager(std::string_view package);
ServiceMap BuildServices();
// Services of a fresh base catalogue that are neither hidden nor critical, by
// name in ascending byte order: the services an administrator may switch.
std::vector<std::string> GetNonCriticalServices();
}  // namespace base

namespace mgmt {
// All 22 rows of the "mgmt" group, in catalogue order.
const std::vector<ServiceInfo>& Catalogue();
// Its 11 packages.
const std::vector<std::string>& Packages();
ServiceMap BuildServiceConfigManager(std::string_view package);
ServiceMap BuildServices();
}  // namespace mgmt

namespace telco {
// All 4 rows of the "telco" group, in catalogue order.
const std::vector<ServiceInfo>& Catalogue();
// Its 3 packages.
const std::vector<std::string>& Packages();
ServiceMap BuildServiceConfigManager(std::string_view package);
ServiceMap BuildServices();
}  // namespace telco

namespace clientcluster {
// The "client" group has no services: a new empty map.
ServiceMap BuildServices();
}  // namespace clientcluster

}  // namespace systemservices
