// The wait for the system services: the OrdanServiceConfig resources are watched until
// the operator reports every awaited service ready.
#include <algorithm>
#include <set>

#include "apis/ordan/client.h"
#include "clusterconfig/services.h"
#include "k8s/object.h"
#include "k8s/rest_config.h"
#include "util/format.h"
#include "util/text.h"

namespace clusterconfig {

namespace {

// With `onlyCritical` each group gives only its critical services, otherwise all of them. Mgmt
// names are appended after the base ones only with `management`. Names are not deduplicated here.
std::vector<std::string> Awaited(systemservices::ServicesManager& m, bool onlyCritical, bool management) {
  auto of = [&](const char* group) {
    if (onlyCritical) return m.GetCriticalServices(group);
    return group == std::string(systemservices::GroupBase) ? m.GetBaseServiceNames() : m.GetMgmtServiceNames();
  };
  std::vector<std::string> names = of(systemservices::GroupBase);
  if (management) {
    for (auto& n : of(systemservices::GroupMgmt)) names.push_back(std::move(n));
  }
  return names;
}

// The line of a ready service: its display name (or resource name) and its state.
std::string StatusLine(const apis::ordan::OrdanServiceConfig& osc) {
  const auto& annotations = osc.ObjectMeta.Annotations;
  auto it = annotations.find(apis::ordan::AnnotationName);
  const std::string& name = it != annotations.end() ? it->second : osc.ObjectMeta.Name;
  const char* state = osc.Spec.Mode == apis::ordan::ModeAbsent ? ServiceStateAbsent : ServiceStateDeployed;
  // Pads the name to 100 columns and the state to 10, so lines of different services align in two
  // columns.
  return util::Sprintf("%-100s%-10s\n", name, state);
}

}  // namespace

util::Error WaitSystemServicesReady(Cluster& c, std::chrono::milliseconds timeout, bool onlyCritical,
                                    bool management, const ServicesWait& wait) {
  if (c.DryRun) {
    // Nothing was deployed, so nothing can become ready.
    if (c.LoggerProxy) c.LoggerProxy->Debug("ожидание системных сервисов пропущено, DryRun = true");
    return {};
  }
  if (!c.remoteRESTConfig) return util::Error::New("incorrect cluster REST config");
  auto clientSet = apis::ordan::NewForConfig(*c.remoteRESTConfig);
  if (!clientSet) return clientSet.error();
  // The timeout starts here and covers the whole watch, including any restarts of it.
  util::Context ctx = c.GetContext().WithTimeout(timeout);

  std::fputs("Статус установки системных сервисов:\n", wait.Out);
  std::fflush(wait.Out);

  std::vector<std::string> pending = Awaited(GetServiceHandler(c), onlyCritical, management);
  // Counts distinct names, so a service awaited twice counts once in the timeout message.
  const size_t awaited = std::set<std::string>(pending.begin(), pending.end()).size();
  // With nothing awaited the header line is still printed, but no watch is started.
  if (pending.empty()) return {};

  // Returns true only when the last pending service turns ready, which ends the wait. Deletions,
  // other kinds, unparsable or not-ready objects, and services not awaited or already printed are
  // passed over, so each service prints at most once.
  auto ready = [&](const k8s::WatchEvent& ev) -> util::Expected<bool> {
    if (ev.Type == "DELETED" || k8s::StringField(ev.Object, "kind") != "OrdanServiceConfig") return false;
    auto osc = apis::ordan::OrdanServiceConfigFromJSON(ev.Object);
    if (!osc || !osc->Status.Ready) return false;
    const std::string& name = osc->ObjectMeta.Name;
    if (std::find(pending.begin(), pending.end(), name) == pending.end()) return false;
    std::fputs(StatusLine(*osc).c_str(), wait.Out);
    std::fflush(wait.Out);
    // Removes every copy of the name, so a duplicated name needs only one ready event.
    std::erase(pending, name);
    return pending.empty();
  };
  auto err = k8s::WaitForCondition(ctx, clientSet->get()->OpsV1beta1().RESTClient()->OrdanServiceConfigs(), {}, ready,
                                   wait.Watch);
  if (!err) return {};
  // E.g. with 5 awaited and pending {b, a, b} at timeout, the message gives 2 of 5 and lists "a,
  // b". The timeout error stays wrapped inside.
  if (util::Is(err, k8s::ErrWaitTimeout)) {
    std::vector<std::string> left(pending.begin(), pending.end());
    std::sort(left.begin(), left.end());
    left.erase(std::unique(left.begin(), left.end()), left.end());
    return util::Error::Wrap(util::Sprintf("истекло время ожидания готовности системных сервисов: не готовы %d из %d: %s",
                                           left.size(), awaited, util::Join(left, ", ")),
                             err);
  }
  // Any other error is returned unwrapped.
  if (util::Is(err, k8s::ErrWatchErrorEvent))
    return util::Errorf("ошибка ожидания готовности системных сервисов: %w", err);
  return err;
}

}  // namespace clusterconfig
