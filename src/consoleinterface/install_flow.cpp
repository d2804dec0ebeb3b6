// install cluster and install management: the options into a record, the nodes
// checked, the work directory, the install pipeline, and the final messages.
// A dry run installs the node agent and checks the nodes (the checks need the agent's
// facts) but leaves the work directory as it was: every file is built and checked,
// none is written, and the final lines name no file.
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "clusterconfig/access.h"
#include "clusterconfig/bringup.h"
#include "clusterconfig/ingress.h"
#include "clusterconfig/inventory.h"
#include "clusterconfig/kubeadm.h"
#include "clusterconfig/pipeline.h"
#include "clusterconfig/services.h"
#include "cmd/config_store.h"
#include "consoleinterface/flags.h"
#include "consoleinterface/flows.h"
#include "consoleinterface/questionnaire.h"
#include "nodeconfig/ordd_package.h"
#include "util/format.h"
#include "util/interrupt.h"

namespace consoleinterface {

using clusterconfig::Cluster;

namespace {

constexpr const char* kDashboardsService = "ordan-dashboards";
constexpr const char* kWebLogin = "admin";
constexpr std::chrono::seconds kServicesWaitTimeout{600};

// A stream that takes everything and keeps nothing: the progress the steps print
// themselves goes there under --quiet, so a quiet run prints nothing at all.
std::FILE* DiscardStream() {
  static std::FILE* discard = [] {
    cookie_io_functions_t io{};
    io.write = [](void*, const char*, size_t size) -> ssize_t { return static_cast<ssize_t>(size); };
    return fopencookie(nullptr, "w", io);
  }();
  return discard ? discard : stdout;
}

void Info(const Cluster& c, const std::string& msg) {
  if (c.LoggerProxy) c.LoggerProxy->Info(msg);
}

util::Error RunInstall(bool management) {
  const bool interactive = cmd::GetBool("interactive");
  auto parsed = ParseInstallClusterFlags(interactive);
  if (!parsed) return util::Errorf("некорректные параметры: %w", parsed.error());
  Cluster& c = *parsed;
  // The registry the agent will come from, before the questionnaire and any node.
  if (auto err = nodeconfig::CheckOrddRegistry(c.GetSystemRegistry())) return err;
  std::FILE* out = c.LoggerProxy && c.LoggerProxy->IsQuiet() ? DiscardStream() : stdout;

  if (management) c.ServicesConfig.SetClusterTypePlatform();
  else c.ServicesConfig.SetClusterTypeStandalone();

  std::vector<std::string> enabled = cmd::GetStringSlice("enabled-system-services");
  if (management) enabled.push_back(kDashboardsService);
  clusterconfig::SetBaseServicesList(c, enabled, cmd::GetStringSlice("disabled-system-services"));

  util::Error completed = interactive ? getInteractiveClusterParams(c)
                                      : clusterconfig::SetIngress(c, cmd::GetString("ingress"), cmd::GetString("ingress-vip"),
                                                                  cmd::GetBool("use-external-ingress-lb"));
  if (completed) return util::Errorf("некорректные параметры: %w", completed);

  auto workdir = CheckWorkdir(cmd::GetString("workdir"), c.GetClusterName());
  if (!workdir) return util::Errorf("ошибка проверки параметра workdir: %w", workdir.error());

  clusterconfig::DeployOrdd(c);
  if (auto err = clusterconfig::CheckNodes(c)) return util::Errorf("ошибка проверки узлов: %w", err);
  if (auto err = clusterconfig::SelectBootstrapNode(c)) return util::Errorf("ошибка выбора bootstrap-узла: %w", err);
  if (auto err = c.SetupWorkDir(*workdir, true)) return util::Errorf("ошибка создания workdir: %w", err);

  const bool secure = cmd::GetBool("secure");
  if (secure) {
    if (auto err = clusterconfig::SecureClusterConfig(c)) return err;
  }

  clusterconfig::PipelineSettings settings;
  settings.Out = out;
  for (const auto& operation : clusterconfig::InstallPipeline(c, management, settings)) {
    if (auto err = operation.Run()) return util::Errorf("ошибка установки: %w", err);
  }

  if (secure) {
    Info(c, "\nОсуществляю подпись сертификатов");
    (void)clusterconfig::SignCSR(c);  // the kubelets keep asking; the installation stands either way
  }

  clusterconfig::ServicesWait wait;
  wait.Out = out;
  if (auto err = clusterconfig::WaitSystemServicesReady(c, kServicesWaitTimeout, true, management, wait)) {
    if (util::Is(err, util::ErrInterrupted)) return util::Errorf("ошибка ожидания запуска сервисов: %w", err);
    Info(c, util::Sprintf("\nНе все сервисы успешно развернуты, ошибка %s\n", err.message()));
  }

  // No cluster, no kubeconfig and no passwords set: nothing to connect to.
  if (c.DryRun) {
    Info(c, "\nПробный запуск завершен: кластер не развернут, файлы не записаны");
    return {};
  }

  Info(c, util::Sprintf("\nКластер успешно развернут\nДля подключения используйте ключ %s\n",
                        clusterconfig::GetClusterClientConfigFilepath(c)));
  const auto& sc = c.ServicesConfig;
  if (clusterconfig::GetComponentMode(c, kDashboardsService) == apis::ordan::ModeAuto &&
      !sc.MonitoringDashboards.empty()) {
    Info(c, util::Sprintf("\nМодуль мониторинга доступен по адресу https://%s\nДля подключения используйте логин %s и пароль %s\n",
                          sc.MonitoringDashboards, kWebLogin, sc.MonitoringPass));
  }
  if (management && !sc.FrontendURI.empty()) {
    Info(c, util::Sprintf("\nВеб интерфейс Ордана доступен по адресу https://%s\nДля подключения используйте логин %s и пароль %s",
                          sc.FrontendURI, kWebLogin, sc.OrdanPass));
    Info(c, util::Sprintf("\nВозможно потребуется отдельно принять сертификаты https://%s и https://%s", sc.BackendURI,
                          sc.AuthURI));
  }
  return {};
}

}  // namespace

util::Error InstallClusterFlow() { return RunInstall(false); }

util::Error InstallManagementFlow() { return RunInstall(true); }

}  // namespace consoleinterface
