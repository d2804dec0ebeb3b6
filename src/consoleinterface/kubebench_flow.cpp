// check kubebench: the CIS benchmark Job, its summary and its report file.
#include "consoleinterface/flows.h"
#include "securitychecks/securitychecks.h"

namespace consoleinterface {

// Runs the check with a default CheckSettings for the Job's time limit and the client's connection
// attempts.
util::Error RunKubeBench() { return RunKubeBenchWith(securitychecks::CheckSettings{}); }

util::Error RunKubeBenchWith(const securitychecks::CheckSettings& settings) {
  // Parses the Job's logs into structured results. A parse error is returned as it is.
  auto read = [](std::string& logs) -> util::Expected<securitychecks::CheckReport> {
    auto results = securitychecks::ParseKubeBenchResults(&logs);
    if (!results) return results.error();
    // The saver captures its own copy of the results, so it can write the file after read has
    // returned.
    return securitychecks::CheckReport{results->InfoForCIOutput(), [r = *results](const std::string& path) {
                                         return securitychecks::SaveResultsFromStructuerToFile(path, r);
                                       }};
  };
  return securitychecks::RunCheck(
      {securitychecks::KubeBenchJob, "kube-bench не запущен, ошибка: %w", read, securitychecks::KubeBenchReportFileName},
      settings);
}

}  // namespace consoleinterface
