// `ordctl check kubebench` and `ordctl check kubehunter` as an administrator runs them:
// the built program as a separate process, pointed at the work directory of a cluster
// that `ordctl install cluster` installed on a lab node. The node's API server runs the
// check Jobs: each completes a second after it is created, its pod's log being the
// report the test gives the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "lab/e2e.h"
#include "lab/fakeapi/fake_api_server.h"
#include "securitychecks/report_files.h"
#include "securitychecks/securitychecks.h"
#include "util/format.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using teste2e::Env;
using teste2e::RunResult;

// Ingress VIP of the cluster: a value only (kube-vip's ConfigMap), never bound, so no lock.
constexpr const char* kIngressVIP = "10.213.7.243";

std::string Describe(const RunResult& r) {
  return r.commandLine + "\nstatus " + std::to_string(r.status) + (r.timedOut ? " (time limit)" : "") +
         "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

// A benchmark report: a control plane and a worker control, failing results among
// manual and automated tests.
const char* kBenchReport = R"json({"Controls": [
 {"id": "1", "version": "cis-1.8", "detected_version": "1.27", "text": "Control Plane Security Configuration",
  "node_type": "master", "total_pass": 2, "total_fail": 1, "total_warn": 1, "total_info": 0,
  "tests": [{"section": "1.2", "type": "", "pass": 2, "fail": 1, "warn": 1, "info": 0, "desc": "API Server",
   "results": [
    {"test_number": "1.2.1", "test_desc": "Ensure that the --anonymous-auth argument is set to false (Manual)",
     "audit": "/bin/ps -ef | grep kube-apiserver | grep -v grep", "AuditEnv": "", "AuditConfig": "", "type": "",
     "remediation": "Edit the API server pod specification file", "test_info": ["Edit the API server pod specification file"],
     "status": "WARN", "actual_value": "", "scored": false, "IsMultiple": false, "expected_result": ""},
    {"test_number": "1.2.2", "test_desc": "Ensure that the --token-auth-file parameter is not set (Automated)",
     "status": "PASS", "scored": true},
    {"test_number": "1.2.16", "test_desc": "Ensure that the --profiling argument is set to false (Automated)",
     "status": "FAIL", "scored": true, "actual_value": "--profiling=true"},
    {"test_number": "1.2.19", "test_desc": "Ensure that the --audit-log-path argument is set",
     "type": "skip", "status": "PASS"}
   ]}]},
 {"id": "4", "version": "cis-1.8", "text": "Worker Node Security Configuration", "node_type": "node",
  "total_pass": 0, "total_fail": 1,
  "tests": [{"section": "4.2", "desc": "Kubelet", "results": [
    {"test_number": "4.2.6", "test_desc": "Ensure that the --protect-kernel-defaults argument is set to true (Manual)",
     "status": "FAIL", "scored": false}]}]}],
 "Totals": {"total_pass": 2, "total_fail": 2, "total_warn": 1, "total_info": 0}}
)json";

const char* kBenchSummary =
    "Проверок пройдено: 2\n"
    "Проверок не пройдено: 2\n"
    "- Код: 1.2.16. Описание: Ensure that the --profiling argument is set to false (Automated)\n"
    "- Код:  4.2.6. Описание: Ensure that the --protect-kernel-defaults argument is set to true (Manual)\n";

// A penetration-test report line, with descriptions over several lines.
const std::string kHunterReport =
    R"({"nodes": [{"type": "Node/Master", "location": "10.213.7.11"}], )"
    R"("services": [{"service": "Kubelet API", "location": "10.213.7.11:10250"}, {"service": "API Server", "location": "10.213.7.11:6443"}], )"
    R"("vulnerabilities": [)"
    R"({"location": "10.213.7.11:6443", "vid": "KHV002", "category": "Information Disclosure", "severity": "medium", )"
    R"("vulnerability": "K8s Version Disclosure", "description": "The kubernetes version could be obtained from the\n    /version endpoint", )"
    R"("evidence": "v1.27.4", "avd_reference": "https://avd.aquasec.com/kube-hunter/khv002/", "hunter": "Api Version Hunter"}, )"
    R"({"location": "10.213.7.11:10250", "vid": "KHV036", "category": "Remote Code Execution", "severity": "high", )"
    R"("vulnerability": "Anonymous Authentication", "description": "The kubelet is misconfigured,\n    potentially allowing secure access\n    to all requests on the kubelet", )"
    R"("evidence": "", "avd_reference": "https://avd.aquasec.com/kube-hunter/khv036/", "hunter": "Kubelet Secure Ports Hunter"}]})";

const char* kHunterSummary =
    "\nПроверок не пройдено: 2\n"
    "- Код: KHV002. Важность: medium. Описание  The kubernetes version could be obtained from the /version endpoint\n"
    "- Код: KHV036. Важность: high. Описание  The kubelet is misconfigured, potentially allowing secure access to all "
    "requests on the kubelet\n";

// Runs the program and records its wall time under `name` in the test's report.
RunResult Timed(const Env& env, const std::string& name, const std::vector<std::string>& args) {
  RunResult r = env.Run(args);
  ::testing::Test::RecordProperty(name + "_seconds", std::to_string(r.wallSeconds));
  return r;
}

std::string Kubectl(const Env& env, const std::string& kubeconfig, const std::string& args) {
  std::string out;
  EXPECT_EQ(env.Kubectl(kubeconfig, args, &out), 0) << "kubectl " << args << "\n" << out;
  return out;
}

// One cluster for all the runs, in order: both checks with their summaries and
// report files, a second benchmark reusing the finished Job, runs without the output
// option and with an output directory that does not exist, and a work directory
// without a cluster file.
TEST(ChecksE2E, BenchmarkAndPenetrationTestOnAnInstalledCluster) {
  if (auto why = testlab::Lab::Unavailable(); !why.empty()) TESTLAB_SKIP("lab unavailable: " + why);
  std::string err;
  auto env = Env::Start(1, &err);
  ASSERT_TRUE(env) << err;
  const testlab::Node& n = env->lab().node(0);
  const std::string workdir = env->Path("cluster");
  RunResult install = Timed(*env, "install", env->InstallArgs(
      "cluster", {n.addr}, {}, {"--cluster-name", "checks", "--ha-type", "single", "--ingress-vip", kIngressVIP, "--workdir", workdir}));
  ASSERT_EQ(install.status, 0) << Describe(install);
  const std::string kubeconfig = workdir + "/clusteradmin.conf";
  auto api = fakeapi::FakeApiServer::Attach(testlab::ReadLocalFile(n.HostPath("/etc/kubernetes/admin.conf")));
  ASSERT_TRUE(api.ok()) << api.error().message();
  const std::string output = env->Path("reports");
  fs::create_directories(output);

  // The benchmark: its summary, the report with the types of the classification.
  ASSERT_FALSE((*api)->SetOption("jobLog", kBenchReport).failed());
  RunResult bench = Timed(*env, "bench", {"check", "kubebench", "--workdir", workdir, "--output", output});
  ASSERT_EQ(bench.status, 0) << Describe(bench);
  EXPECT_EQ(bench.out, kBenchSummary);
  EXPECT_EQ(bench.err, "");
  const std::string benchFile = output + "/kubebenchtest.json";
  EXPECT_EQ(testchecks::ModeOf(benchFile), 0644u);
  json saved = json::parse(testchecks::ReadFile(benchFile));
  std::vector<std::string> types;
  for (const auto& c : saved["Controls"])
    for (const auto& g : c["tests"])
      for (const auto& r : g["results"]) types.push_back(r["type"]);
  EXPECT_EQ(types, (std::vector<std::string>{"Manual", "Automated", "Automated", "skip", "Manual"}));
  EXPECT_EQ(saved["Totals"], json::parse(kBenchReport)["Totals"]);
  EXPECT_EQ(saved["Controls"][0]["tests"][0]["results"][2]["actual_value"], "--profiling=true");
  // The Job as the cluster keeps it, and its pod found by the Job's label.
  EXPECT_EQ(Kubectl(*env, kubeconfig,
                    "get job kubebenchjob -n kube-system -o jsonpath={.spec.template.spec.containers[0].image}"),
            env->registry() + "/aquasec/kube-bench:e1c6c80d");
  EXPECT_EQ(Kubectl(*env, kubeconfig, "get pods -n kube-system -l kubebench=checks,job-name=kubebenchjob -o name")
                .rfind("pod/kubebenchjob-", 0),
            0u);

  // The penetration test: the tool's log lines of today before the report are skipped,
  // and the report line is the saved file.
  unsetenv("TZ");  // the program's view of the local date: it runs without TZ
  const std::string today = securitychecks::TodayLocalDate();
  ASSERT_FALSE((*api)
                   ->SetOption("jobLog", today + " 07:30:01,120 INFO kube_hunter.modules.report.collector Started\n" +
                                             today + " 07:30:03,512 INFO kube_hunter.modules.report.collector "
                                                     "Found vulnerability \"K8s Version Disclosure\"\n" +
                                             kHunterReport + "\n")
                   .failed());
  RunResult hunter = Timed(*env, "hunter", {"check", "kubehunter", "--workdir", workdir, "--output", output});
  ASSERT_EQ(hunter.status, 0) << Describe(hunter);
  EXPECT_EQ(hunter.out, kHunterSummary);
  EXPECT_EQ(hunter.err, "");
  EXPECT_EQ(testchecks::ReadFile(output + "/kubehuntertest.json"), kHunterReport);
  EXPECT_EQ(testchecks::ModeOf(output + "/kubehuntertest.json"), 0644u);

  // A second benchmark uses the finished Job of the first and its log: no new pod,
  // the same summary although a new Job would now end with the hunter's log.
  fs::remove(benchFile);
  RunResult again = Timed(*env, "again", {"check", "kubebench", "--workdir", workdir, "--output", output});
  ASSERT_EQ(again.status, 0) << Describe(again);
  EXPECT_EQ(again.out, kBenchSummary);
  EXPECT_EQ(json::parse(testchecks::ReadFile(benchFile)), saved);
  const std::string pods = Kubectl(*env, kubeconfig, "get pods -n kube-system -l kubebench=checks -o name");
  EXPECT_EQ(std::count(pods.begin(), pods.end(), '\n'), 1) << pods;

  // An output directory that does not exist, and no output option: success, no file.
  RunResult absent = Timed(*env, "absent", {"check", "kubehunter", "--workdir", workdir, "--output", env->Path("absent")});
  EXPECT_EQ(absent.status, 0) << Describe(absent);
  EXPECT_EQ(absent.out, kHunterSummary);
  EXPECT_FALSE(fs::exists(env->Path("absent")));
  RunResult plain = Timed(*env, "plain", {"check", "kubehunter", "--workdir", workdir});
  EXPECT_EQ(plain.status, 0) << Describe(plain);
  EXPECT_EQ(plain.out, kHunterSummary);
  EXPECT_FALSE(fs::exists(env->home() + "/kubehuntertest.json")) << "written into the current directory";
  EXPECT_FALSE(fs::exists(workdir + "/kubehuntertest.json"));

  // Without a log of the test's own the lab's Jobs log what the tools write on this
  // cluster: the benchmark judges the API server's arguments and the node's files, the
  // penetration test finds the node's API server.
  ASSERT_FALSE((*api)->SetOption("jobLog", "").failed());
  Kubectl(*env, kubeconfig, "delete job kubebenchjob kubehunterjob -n kube-system");
  const std::string played = env->Path("played");
  fs::create_directories(played);
  RunResult playedBench = Timed(*env, "played_bench", {"check", "kubebench", "--workdir", workdir, "--output", played});
  ASSERT_EQ(playedBench.status, 0) << Describe(playedBench);
  EXPECT_EQ(playedBench.err, "");
  json report = json::parse(testchecks::ReadFile(played + "/kubebenchtest.json"));
  std::map<std::string, std::string> statuses;
  std::string failed;
  int pass = 0;
  for (const auto& c : report["Controls"])
    for (const auto& g : c["tests"])
      for (const auto& r : g["results"]) {
        statuses[r["test_number"]] = r["status"];
        pass += r["status"] == "PASS";
        if (r["status"] == "FAIL")
          failed += util::Sprintf("- Код: %6s. Описание: %s\n", r["test_number"].get<std::string>(),
                                  r["test_desc"].get<std::string>());
      }
  const int fail = static_cast<int>(std::count(failed.begin(), failed.end(), '\n'));
  EXPECT_EQ(report["Totals"]["total_pass"], pass);
  EXPECT_EQ(report["Totals"]["total_fail"], fail);
  EXPECT_EQ(playedBench.out, util::Sprintf("Проверок пройдено: %d\nПроверок не пройдено: %d\n", pass, fail) + failed);
  // kubeadm's own arguments and the profiling the install turns off pass; a plain install
  // keeps no audit log and does not check the kubelets' certificates; the node's
  // administrator kubeconfig is the owner's only.
  const std::map<std::string, std::string> expected = {
      {"1.2.2", "PASS"}, {"1.2.8", "PASS"}, {"1.2.15", "PASS"}, {"1.3.2", "PASS"}, {"1.2.16", "FAIL"},
      {"1.2.5", "FAIL"}, {"1.2.1", "WARN"}, {"1.1.13", "PASS"}};
  for (const auto& [number, status] : expected) EXPECT_EQ(statuses[number], status) << number;
  EXPECT_EQ(report["Controls"][0]["tests"][1]["results"][0]["type"], "Manual");

  RunResult playedHunter = Timed(*env, "played_hunter", {"check", "kubehunter", "--workdir", workdir, "--output", played});
  ASSERT_EQ(playedHunter.status, 0) << Describe(playedHunter);
  EXPECT_EQ(playedHunter.err, "");
  EXPECT_EQ(playedHunter.out,
            "\nПроверок не пройдено: 2\n"
            "- Код: KHV002. Важность: medium. Описание  The kubernetes version could be obtained from the /version "
            "endpoint\n"
            "- Код: KHV050. Важность: low. Описание  Accessing the pod service account token gives an attacker the "
            "option to use the server API\n");
  json hunted = json::parse(testchecks::ReadFile(played + "/kubehuntertest.json"));
  EXPECT_EQ(hunted["nodes"], json::parse(R"([{"type": "Node/Master", "location": ")" + n.addr + R"("}])"));
  EXPECT_EQ(hunted["services"][0]["location"], n.addr + ":6443");
  EXPECT_EQ(hunted["vulnerabilities"][0]["location"], n.addr + ":6443");

  // A work directory without a cluster file: the command's message, status 1.
  const std::string empty = env->Path("empty");
  fs::create_directories(empty);
  RunResult none = Timed(*env, "none", {"check", "kubebench", "--workdir", empty});
  EXPECT_EQ(none.status, 1) << Describe(none);
  EXPECT_EQ(none.err.rfind(util::Sprintf("Error: ошибка запуска KubeBench: конфигурация не может быть получена. "
                                         "Ошибка: ошибка получения конфигурации кластера. Причина: ошибка чтения "
                                         "файла %s/config.yml",
                                         empty),
                           0),
            0u)
      << Describe(none);
  EXPECT_EQ(none.out, "");
}

}  // namespace
