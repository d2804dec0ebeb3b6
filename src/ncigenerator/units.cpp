/*
 * Lists the systemd units a node should have: containerd and kubelet always come first, active and
 * enabled, followed by per-system services switched on or off, then a cloud-init unit for
 * templates. Systems not named, including plain "astra", get only the first two plus any template
 * unit.
 */
#include "ncigenerator/ncigenerator.h"

namespace ncigenerator {

namespace {

v1::SystemdUnitConfig Unit(const char* name, bool active, bool enabled) {
  v1::SystemdUnitConfig u;
  u.Name = name;
  u.Active = active;
  u.Enabled = enabled;
  return u;
}

}  // namespace

std::vector<v1::SystemdUnitConfig> GetNCISystemdUnits(const std::string& os, const std::string& nodeType) {
  std::vector<v1::SystemdUnitConfig> units = {Unit("containerd", true, true), Unit("kubelet", true, true)};
  const auto on = [&](const char* name) { units.push_back(Unit(name, true, true)); };
  const auto off = [&](const char* name) { units.push_back(Unit(name, false, false)); };
  if (os == "ol" || os == "rels") {
    off("firewalld");
    on("ntpd");
  } else if (os == "redos") {
    on("ntpd");
    off("firewalld");
  } else if (os == "rhel" || os == "rocky") {
    on("chronyd");
    off("firewalld");
  } else if (os == "ubuntu") {
    on("ntp");
    off("unattended-upgrades");
  } else if (os == "debian" || os == "Astra Linux (Orel)") {
    on("ntp");
  }
  // redos uses cloud-final; the unit is enabled but not started.
  if (nodeType == "template") units.push_back(Unit(os == "redos" ? "cloud-final" : "cloud-init", false, true));
  return units;
}

}  // namespace ncigenerator
