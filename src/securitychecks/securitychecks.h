// The security checks of an installed cluster: the CIS benchmark and the penetration
// test run as Kubernetes Jobs on a control-plane node; their reports are read from the
// pods' logs, summarised on the console and saved as JSON files.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "clusterconfig/access.h"
#include "clusterconfig/cluster.h"
#include "k8s/client.h"
#include "k8s/wait.h"
#include "util/error.h"
#include "util/reflect.h"

namespace securitychecks {

// The Jobs: namespace, names, labels, containers and images.
inline constexpr const char* JobNamespace = "kube-system";
inline constexpr const char* KubeBenchJobName = "kubebenchjob";
inline constexpr const char* KubeHunterJobName = "kubehunterjob";
inline constexpr const char* KubeBenchLabelKey = "kubebench";
inline constexpr const char* KubeHunterLabelKey = "kubehunter";
inline constexpr const char* CheckLabelValue = "checks";
inline constexpr const char* KubeBenchContainerName = "ordan-kubebench-security";
inline constexpr const char* KubeHunterContainerName = "ordan-kubehunter-security";
inline constexpr const char* KubeBenchImageName = "aquasec/kube-bench:e1c6c80d";
inline constexpr const char* KubeHunterImageName = "aquasec/kube-hunter";
inline constexpr const char* KubeBenchCommandLine = "kube-bench --json --include-test-output";
inline constexpr const char* KubeHunterCommandLine = "kube-hunter --pod --report json";
// Report files written into the output directory.
inline constexpr const char* KubeBenchReportFileName = "kubebenchtest.json";
inline constexpr const char* KubeHunterReportFileName = "kubehuntertest.json";
inline constexpr mode_t ReportFileMode = 0644;
// Longest line of a penetration-test log, without its line feed.
inline constexpr size_t MaxLogLineBytes = 64 * 1024;

// ---------------------------------------------------------------- CIS benchmark report

struct KubeBenchTestResult {
  std::string TestNumber;
  std::string TestDesc;
  std::string Audit;
  std::string AuditEnv;
  std::string AuditConfig;
  std::string Type;
  std::string Remediation;
  std::vector<std::string> TestInfo;
  std::string Status;
  std::string ActualValue;
  bool Scored = false;
  bool IsMultiple = false;
  std::string ExpectedResult;

  static constexpr util::JsonForm kJsonForm{.emptyLists = util::JsonForm::kEmptyValue};
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("TestNumber", "test_number", self.TestNumber);
    v.Field("TestDesc", "test_desc", self.TestDesc);
    v.Field("Audit", "audit", self.Audit);
    v.Field("AuditEnv", "AuditEnv", self.AuditEnv);
    v.Field("AuditConfig", "AuditConfig", self.AuditConfig);
    v.Field("Type", "type", self.Type);
    v.Field("Remediation", "remediation", self.Remediation);
    v.Field("TestInfo", "test_info", self.TestInfo);
    v.Field("Status", "status", self.Status);
    v.Field("ActualValue", "actual_value", self.ActualValue);
    v.Field("Scored", "scored", self.Scored);
    v.Field("IsMultiple", "IsMultiple", self.IsMultiple);
    v.Field("ExpectedResult", "expected_result", self.ExpectedResult);
  }
};

struct KubeBenchGroup {
  std::string Section;
  std::string Type;
  int Pass = 0;
  int Fail = 0;
  int Warn = 0;
  int Info = 0;
  std::string Desc;
  std::vector<KubeBenchTestResult> Results;

  static constexpr util::JsonForm kJsonForm{.emptyLists = util::JsonForm::kEmptyValue};
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Section", "section", self.Section);
    v.Field("Type", "type", self.Type);
    v.Field("Pass", "pass", self.Pass);
    v.Field("Fail", "fail", self.Fail);
    v.Field("Warn", "warn", self.Warn);
    v.Field("Info", "info", self.Info);
    v.Field("Desc", "desc", self.Desc);
    v.Field("Results", "results", self.Results);
  }
};

struct KubeBenchControl {
  std::string ID;
  std::string Version;
  std::string DetectedVersion;
  std::string Text;
  std::string NodeType;
  int TotalPass = 0;
  int TotalFail = 0;
  int TotalWarn = 0;
  int TotalInfo = 0;
  std::vector<KubeBenchGroup> Tests;

  static constexpr util::JsonForm kJsonForm{.emptyLists = util::JsonForm::kEmptyValue};
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("ID", "id", self.ID);
    v.Field("Version", "version", self.Version);
    v.Field("DetectedVersion", "detected_version", self.DetectedVersion);
    v.Field("Text", "text", self.Text);
    v.Field("NodeType", "node_type", self.NodeType);
    v.Field("TotalPass", "total_pass", self.TotalPass);
    v.Field("TotalFail", "total_fail", self.TotalFail);
    v.Field("TotalWarn", "total_warn", self.TotalWarn);
    v.Field("TotalInfo", "total_info", self.TotalInfo);
    v.Field("Tests", "tests", self.Tests);
  }
};

struct KubeBenchTotals {
  int TotalPass = 0;
  int TotalFail = 0;
  int TotalWarn = 0;
  int TotalInfo = 0;

  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("TotalPass", "total_pass", self.TotalPass);
    v.Field("TotalFail", "total_fail", self.TotalFail);
    v.Field("TotalWarn", "total_warn", self.TotalWarn);
    v.Field("TotalInfo", "total_info", self.TotalInfo);
  }
};

struct KubeBenchResults {
  std::vector<KubeBenchControl> Controls;
  KubeBenchTotals Totals;

  // "Проверок пройдено: N", "Проверок не пройдено: N" and one line per failed result.
  std::string InfoForCIOutput() const;

  static constexpr util::JsonForm kJsonForm{.emptyLists = util::JsonForm::kEmptyValue};
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Controls", "Controls", self.Controls);
    v.Field("Totals", "Totals", self.Totals);
  }
};

// ---------------------------------------------------------------- penetration-test report

struct KubeHunterVulnerability {
  std::string Location;
  std::string Vid;
  std::string Category;
  std::string Severity;
  std::string Vulnerability;
  std::string Description;
  std::string Evidence;
  std::string AvdReference;
  std::string Hunter;

  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Location", "location", self.Location);
    v.Field("Vid", "vid", self.Vid);
    v.Field("Category", "category", self.Category);
    v.Field("Severity", "severity", self.Severity);
    v.Field("Vulnerability", "vulnerability", self.Vulnerability);
    v.Field("Description", "description", self.Description);
    v.Field("Evidence", "evidence", self.Evidence);
    v.Field("AvdReference", "avd_reference", self.AvdReference);
    v.Field("Hunter", "hunter", self.Hunter);
  }
};

struct KubeHunterResults {
  std::vector<nlohmann::json> Nodes;     // kept as they are
  std::vector<nlohmann::json> Services;  // kept as they are
  std::vector<KubeHunterVulnerability> Vulnerabilities;

  // "Проверок не пройдено: N" and one line per vulnerability.
  std::string InfoForCIOutput() const;
};

// ---------------------------------------------------------------- Jobs

// The CIS benchmark Job for images of `registry` (twelve read-only host paths,
// host PID namespace, requests and limits).
util::Expected<k8s::Object> KubeBenchJob(const std::string& registry);
// The penetration-test Job for images of `registry`.
k8s::Object KubeHunterJob(const std::string& registry);

// ---------------------------------------------------------------- reports

// Decodes the benchmark's JSON report (`buffer` null: no data) and sets the type of
// every result whose description names "(Manual" or "(Automated" first.
util::Expected<KubeBenchResults> ParseKubeBenchResults(const std::string* buffer);

// The penetration test's log: the tool's own log lines begin with today's local date
// ("YYYY-MM-DD") and are skipped; the last other line is the report. On success
// `*buffer` holds only that line. A line longer than MaxLogLineBytes is an error.
util::Expected<KubeHunterResults> ParseKubeHunterResults(std::string* buffer);
// The same with the date of the log lines given ("YYYY-MM-DD").
util::Expected<KubeHunterResults> ParseKubeHunterResults(std::string* buffer, std::string_view today);
// Today's local date, "YYYY-MM-DD".
std::string TodayLocalDate();

// The benchmark report as JSON indented by one space per level, keys as read.
util::Expected<std::string> MarshalKubeBenchResults(const KubeBenchResults& results);
// Writes MarshalKubeBenchResults to `path` (a new file gets mode 0644).
util::Error SaveResultsFromStructuerToFile(const std::string& path, const KubeBenchResults& results);
// Writes the buffer (the report line) to `path` (a new file gets mode 0644).
util::Error SaveResultsToFile(const std::string& path, const std::string& buffer);

// ---------------------------------------------------------------- runs

// Settings of a check run; the defaults are the program's.
struct CheckSettings {
  std::chrono::milliseconds JobTimeout = std::chrono::seconds(60);
  clusterconfig::ClientPolling Polling;
  k8s::WatchWaitOptions Watch;
};

// The cluster of the "workdir" option with its logger ("debug", "quiet") and its client.
util::Expected<clusterconfig::Cluster> ParseSecurityFlags(const clusterconfig::ClientPolling& polling = {});

// Builds a check's Job for a registry.
using JobBuilder = std::function<util::Expected<k8s::Object>(const std::string& registry)>;

// The Job part of a check on the loaded cluster: a client set from the work directory's
// kubeconfig, the Job for the cluster's registry, started (a Job of that name left from an
// earlier check is used as it is; `notStartedFormat` wraps a failure to start), awaited
// for at most settings.JobTimeout, and the logs of its pods.
util::Expected<std::string> RunCheckJob(clusterconfig::Cluster& c, const JobBuilder& build,
                                        std::string_view notStartedFormat, const CheckSettings& settings);

// A report read from a check's logs: its summary, and how it is saved to a file.
struct CheckReport {
  std::string Summary;
  std::function<util::Error(const std::string& path)> Save;
};
using ReportReader = std::function<util::Expected<CheckReport>(std::string& logs)>;

// What a check is: its Job, the message of a failure to start it, how its report is
// read from the logs, and the report's file name in the "output" directory.
struct Check {
  JobBuilder Build;
  std::string_view NotStartedFormat;
  ReportReader Read;
  std::string_view ReportFileName;
};

// A whole check: the options (ParseSecurityFlags), the Job and its logs (RunCheckJob),
// the report read and its summary printed, and the report saved into the "output"
// directory when it is given (a failure to save is not reported).
util::Error RunCheck(const Check& check, const CheckSettings& settings);

}  // namespace securitychecks
