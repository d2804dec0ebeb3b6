// What both checks do before their reports are read: the cluster of the work
// directory, and the Job started, awaited and its logs read.
#include <filesystem>

#include "cmd/config_store.h"
#include "k8s/clientset.h"
#include "k8s/jobs.h"
#include "k8s/object.h"
#include "securitychecks/securitychecks.h"
#include "util/format.h"

namespace securitychecks {

util::Expected<clusterconfig::Cluster> ParseSecurityFlags(const clusterconfig::ClientPolling& polling) {
  auto c = clusterconfig::ClusterConfigFromFile(cmd::GetString("workdir"));
  if (!c) return util::Errorf("ошибка получения конфигурации кластера. Причина: %w", c.error());
  // The logger is set up before the client, because RunCheckJob and RunCheck later write through
  // c.LoggerProxy.
  c->InitLogger(cmd::GetBool("debug"), cmd::GetBool("quiet"));
  if (auto err = clusterconfig::SetupClusterClient(*c, polling))
    return util::Errorf("ошибка установка клиента для доступа к кластеру. Причина: %w", err);
  return c;
}

util::Expected<std::string> RunCheckJob(clusterconfig::Cluster& c, const JobBuilder& build,
                                        std::string_view notStartedFormat, const CheckSettings& settings) {
  const auto& log = *c.LoggerProxy;
  k8s::ClientPtr clientSet;
  // A failure to build the client set is only logged at debug level; an empty ClientPtr then goes
  // on to NewJobTool.
  if (auto made = k8s::GetClientSetFromPath(clusterconfig::GetClusterClientConfigFilepath(c)))
    clientSet = *made;
  else
    log.Debug("клиент для запуска задачи не создан", {clusterconfig::LogField::Err(made.error())});

  auto job = build(c.GetSystemRegistry());
  if (!job) return job.error();
  auto tool = k8s::NewJobTool(clientSet, *job);
  if (!tool) return util::Errorf("ошибка в подготовке для запуска: %w", tool.error());

  util::Context ctx = c.GetContext();
  log.Debug("создаю job", {clusterconfig::LogField::String("job", k8s::NameOf(*job))});
  // The caller's format wraps the start error, so each check names its own failure.
  if (auto err = (*tool)->Run(ctx)) return util::Errorf(notStartedFormat, err);
  log.Debug("ожидаю завершения job");
  // Waits at most settings.JobTimeout, 60 seconds by default, using the watch options from
  // settings.
  if (auto err = (*tool)->WaitComplete(ctx, settings.JobTimeout, settings.Watch))
    return util::Errorf("ошибка выполнения задачи: %w", err);
  auto logs = (*tool)->GetLogs(ctx);
  if (!logs) return util::Errorf("не могу получить логи. Ошибка: %w", logs.error());
  return logs;
}

util::Error RunCheck(const Check& check, const CheckSettings& settings) {
  auto c = ParseSecurityFlags(settings.Polling);
  if (!c) return util::Errorf("конфигурация не может быть получена. Ошибка: %w", c.error());
  auto logs = RunCheckJob(*c, check.Build, check.NotStartedFormat, settings);
  if (!logs) return logs.error();
  // The reader receives the logs by non-const reference and may change them in place.
  auto report = check.Read(*logs);
  if (!report) return util::Errorf("не могу распарсить логи в структуру данных. Ошибка: %w", report.error());
  c->LoggerProxy->Info(report->Summary);

  // An empty "output" option skips saving. Otherwise the report's file name is joined to that
  // directory: "out" and "kubebenchtest.json" give "out/kubebenchtest.json".
  if (const std::string output = cmd::GetString("output"); !output.empty()) {
    const std::string path = (std::filesystem::path(output) / check.ReportFileName).string();
    // A failed save is logged at debug level only, and the check still returns success.
    if (auto err = report->Save(path)) c->LoggerProxy->Debug("отчет не сохранен", {clusterconfig::LogField::Err(err)});
  }
  return {};
}

}  // namespace securitychecks
