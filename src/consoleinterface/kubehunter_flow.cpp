// check kubehunter: the penetration-test Job, its summary and its report file.
#include "consoleinterface/flows.h"
#include "securitychecks/securitychecks.h"

namespace consoleinterface {

util::Error RunKubeHunter() { return RunKubeHunterWith(securitychecks::CheckSettings{}); }

util::Error RunKubeHunterWith(const securitychecks::CheckSettings& settings) {
  auto build = [](const std::string& registry) -> util::Expected<k8s::Object> {
    return securitychecks::KubeHunterJob(registry);
  };
  // The logs, once parsed, hold only the report line: that line is the saved report.
  auto read = [](std::string& logs) -> util::Expected<securitychecks::CheckReport> {
    auto results = securitychecks::ParseKubeHunterResults(&logs);
    if (!results) return results.error();
    return securitychecks::CheckReport{results->InfoForCIOutput(), [line = logs](const std::string& path) {
                                         return securitychecks::SaveResultsToFile(path, line);
                                       }};
  };
  return securitychecks::RunCheck(
      {build, "kube-hunter не запущен, ошибка: %w", read, securitychecks::KubeHunterReportFileName}, settings);
}

}  // namespace consoleinterface
