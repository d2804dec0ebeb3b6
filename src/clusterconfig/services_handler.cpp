// The record's services manager, the administrator's service lists and the
// deployment of a service group.
#include <algorithm>
#include <memory>
#include <string_view>

#include "clusterconfig/access.h"
#include "clusterconfig/services.h"
#include "util/format.h"
#include "util/text.h"

namespace clusterconfig {

namespace {

bool Holds(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Shared body of SetupBaseServices and SetupMgmtServices. A dry run returns before any client is
// asked for. An unusable cluster client fails the call before the console message. Otherwise the
// whole named group is deployed through the record's manager, with its error wrapped.
util::Error setupSystemServices(Cluster& c, const std::string& group, std::FILE* out) {
  if (c.DryRun) {
    if (c.LoggerProxy) c.LoggerProxy->Debug("установка системных сервисов пропущена, DryRun = true");
    return {};
  }
  auto client = GetClusterClient(c);
  if (!client) return util::Errorf("некорректный клиент кластера: %w", client.error());
  std::fputs(util::Sprintf("Установка системных компонентов (%s) кластера...\nМожет занять несколько минут.\n", group)
                 .c_str(),
             out);
  std::fflush(out);
  if (auto err = GetServiceHandler(c).DeployAllServices(c.GetContext(), group))
    return util::Errorf("ошибка установки системных компонентов: %w", err);
  return {};
}

}  // namespace

systemservices::ServicesManager& GetServiceHandler(Cluster& c) {
  if (!c.systemServices) {
    c.systemServices = std::make_shared<systemservices::ServicesManager>(
        systemservices::ServicesManager::New(c.remoteCtrlClient, &c.ServicesConfig));
  }
  // This runs on every call, not only at creation, so the manager always holds the record's
  // current client, even one set up or replaced after the manager was made.
  c.systemServices->SetClusterClient(c.remoteCtrlClient);
  return *c.systemServices;
}

void SetBaseServicesList(Cluster& c, const std::vector<std::string>& enabled,
                         const std::vector<std::string>& disabled) {
  systemservices::ServicesManager& m = GetServiceHandler(c);
  std::vector<std::string> on;
  // An empty list, or one holding "default", leaves `on` empty. "all" wins over any other names:
  // e.g. {"all", "x"} enables every base service and "x" is dropped.
  if (!enabled.empty() && !Holds(enabled, "default")) on = Holds(enabled, "all") ? m.GetBaseServiceNames() : enabled;
  std::vector<std::string> off;
  // With "all" only the non-critical base services are disabled, so critical ones stay as they
  // are.
  if (!disabled.empty() && !Holds(disabled, "default"))
    off = Holds(disabled, "all") ? m.GetNonCriticalServices(systemservices::GroupBase) : disabled;
  if (auto err = m.ChangeServiceMode(systemservices::GroupBase, on, off)) {
    // The registry's error says "service not found" without the name: the names go alongside.
    std::vector<std::string> known = m.GetBaseServiceNames(), unknown;
    // Names missing from the base catalogue are gathered once each, disabled ones first: e.g. off
    // {"q"} and on {"q", "r"} give "q, r".
    for (const auto* list : {&off, &on})
      for (const auto& name : *list)
        if (!Holds(known, name) && !Holds(unknown, name)) unknown.push_back(name);
    LogFields fields = {LogField::Err(err)};
    if (!unknown.empty()) fields.push_back(LogField::String("неизвестные сервисы", util::Join(unknown, ", ")));
    // The failure is only logged, and only when the record has a logger; the caller never sees it.
    if (c.LoggerProxy) c.LoggerProxy->Error("change service mode failed", fields);
  }
}

util::Error SetupBaseServices(Cluster& c, std::FILE* out) {
  return setupSystemServices(c, systemservices::GroupBase, out);
}

util::Error SetupMgmtServices(Cluster& c, std::FILE* out) {
  return setupSystemServices(c, systemservices::GroupMgmt, out);
}

systemservices::Mode GetComponentMode(Cluster& c, const std::string& name) {
  return GetServiceHandler(c).GetServiceMode(name);
}

std::vector<std::string> GetBaseNonCriticalComponentsList(Cluster& c) {
  return GetServiceHandler(c).GetNonCriticalServices(systemservices::GroupBase);
}

}  // namespace clusterconfig
