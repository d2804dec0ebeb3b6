// Catalogue of the "base" group of system services: one plain data row per
// service with its fixed catalogue entry. Value generators are added by the
// service types built from these rows.
#pragma once

#include <map>
#include <string>
#include <vector>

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

// All 33 rows of the base catalogue, in catalogue order.
const std::vector<ServiceInfo>& BaseCatalogue();

// Row of the base catalogue named `name`, or nullptr.
const ServiceInfo* FindBaseService(const std::string& name);

// Names of base services that are neither hidden nor critical, ascending byte order.
std::vector<std::string> GetNonCriticalServices();

}  // namespace systemservices
