// The check flows against the in-memory API server: a work directory with the
// cluster file and the administrator's kubeconfig, the Job completed (or never) by the
// server's Job controller with a log the test gives, and the limits of the run short.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "clusterconfig/cluster.h"
#include "cmd/config_store.h"
#include "consoleinterface/flows.h"
#include "k8s/object.h"
#include "lab/fakeapi/fake_api_server.h"
#include "securitychecks/report_files.h"
#include "securitychecks/securitychecks.h"
#include "util/file.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::chrono::milliseconds;

const char* kBenchReport = R"json({"Controls": [{"id": "1", "text": "Control Plane", "tests": [{"section": "1.1",
 "results": [
  {"test_number": "1.1.1", "test_desc": "Ensure that the API server pod specification file permissions are set to 600 (Automated)", "status": "PASS"},
  {"test_number": "1.2.16", "test_desc": "Ensure that the --profiling argument is set to false (Manual)", "status": "FAIL", "type": ""}
 ]}]}],
 "Totals": {"total_pass": 1, "total_fail": 1, "total_warn": 0, "total_info": 0}})json";

const char* kHunterReport =
    R"({"nodes": [{"type": "Node/Master", "location": "10.0.0.1"}], "services": [], "vulnerabilities": [)"
    R"({"location": "10.0.0.1:10250", "vid": "KHV036", "category": "Remote Code Execution", "severity": "high", )"
    R"("vulnerability": "Anonymous Authentication", "description": "The kubelet is misconfigured,\n    potentially allowing\n    anyone to run code", )"
    R"("evidence": "", "avd_reference": "", "hunter": "Kubelet Hunter"}]})";

class CheckFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server comes first: the kubeconfig and the role binding below are both obtained from it.
    auto s = fakeapi::FakeApiServer::Start();
    ASSERT_TRUE(s.ok()) << s.error().message();
    server = std::move(*s);
    // mkdtemp replaces the X's in place with a unique name and returns null on failure, so the
    // buffer must be writable and the assert stops the test before an empty directory name is
    // used.
    char tmpl[] = "/tmp/ordctl-checks-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
    workdir = dir + "/work";
    fs::create_directories(workdir);
    WriteClusterFile("10.0.0.5:5000");
    auto kubeconfig = server->UserKubeconfig("ordan");
    ASSERT_TRUE(kubeconfig.ok()) << kubeconfig.error().message();
    // The check flows read the client configuration from clusteradmin.conf in the work directory;
    // FailuresOfEachStep later overwrites this file with another user's kubeconfig and then
    // deletes it.
    ASSERT_FALSE(util::WriteFileAtomic(workdir + "/clusteradmin.conf", *kubeconfig, 0600).failed());
    // Without this binding the user could connect but not create Jobs, which is exactly the
    // refused case FailuresOfEachStep reproduces with a second user that gets no binding.
    ASSERT_FALSE(server->BindClusterRole("ordan").failed());
    // Clearing the option store keeps an "output" or "workdir" set by an earlier test from leaking
    // in; only workdir is set here, so "output" stays unset unless a test sets it.
    cmd::ResetStore();
    cmd::SetString("workdir", workdir);
    // Short limits keep the tests fast: JobTimeout of 1.5 s is the lower bound
    // JobThatNeverCompletesFailsAtTheLimit measures, and the 10 ms polling interval lets a Job the
    // server completes at once be seen almost immediately.
    settings.JobTimeout = milliseconds(1500);
    settings.Polling.Interval = milliseconds(10);
    settings.Polling.Timeout = milliseconds(5000);
    settings.Watch.RetryInterval = milliseconds(50);
  }
  // The store is reset so options do not survive into the next test, and the server is destroyed
  // before the directory holding its kubeconfig is removed.
  void TearDown() override {
    cmd::ResetStore();
    server.reset();
    fs::remove_all(dir);
  }

  void WriteClusterFile(const std::string& registry) {
    clusterconfig::Cluster c = clusterconfig::NewClusterConfig();
    c.ServicesConfig.SystemRegistry = registry;
    c.workDir = workdir;
    ASSERT_FALSE(c.Save().failed());
  }
  // The Job controller ends every Job at once with this log.
  void CompleteJobsWith(const std::string& log) {
    // Both settings persist on the server for all later Jobs; a Job that already finished keeps
    // the log it was given, which is what the reuse half of
    // BenchSummaryReportFileAndTheFinishedJobReused relies on.
    ASSERT_FALSE(server->SetOption("jobLog", log).failed());
    // Zero seconds makes the server's Job controller complete each new Job immediately; without
    // this call Jobs stay running, as in JobThatNeverCompletesFailsAtTheLimit.
    ASSERT_FALSE(server->SetOption("jobCompleteSeconds", 0).failed());
  }

  // One flow run: its error, everything it printed to stdout, and its wall-clock duration in
  // seconds.
  struct Run {
    util::Error err;
    std::string out;
    double seconds = 0;
  };
  Run Bench() { return Do(consoleinterface::RunKubeBenchWith); }
  Run Hunter() { return Do(consoleinterface::RunKubeHunterWith); }
  // Stdout capture is started and collected around the single flow call with no assertion in
  // between, so a capture is never left open; only the flow call itself is timed.
  Run Do(util::Error (*flow)(const securitychecks::CheckSettings&)) {
    Run r;
    testing::internal::CaptureStdout();
    auto start = std::chrono::steady_clock::now();
    r.err = flow(settings);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.out = testing::internal::GetCapturedStdout();
    return r;
  }

  // Lists objects through the admin client; on failure it records a non-fatal failure and returns
  // an empty array, so the caller's size check fails instead of the parse throwing.
  json Items(const std::string& path) {
    auto list = server->Admin()->DoRaw(util::Context::Background(), "GET", path);
    EXPECT_TRUE(list.ok()) << (list.ok() ? "" : list.error().message());
    return list.ok() ? json::parse(*list)["items"] : json::array();
  }

  std::unique_ptr<fakeapi::FakeApiServer> server;
  std::string dir, workdir;
  securitychecks::CheckSettings settings;
};

// Both check Jobs and their pods live in kube-system, the namespace the Job manifests carry.
const char* kJobs = "/apis/batch/v1/namespaces/kube-system/jobs";
const char* kPods = "/api/v1/namespaces/kube-system/pods";

TEST_F(CheckFlow, BenchSummaryReportFileAndTheFinishedJobReused) {
  CompleteJobsWith(kBenchReport);
  const std::string output = dir + "/out";
  fs::create_directories(output);
  cmd::SetString("output", output);
  // Only failed results are listed, each with its code and description; the passing result appears
  // in the count alone.
  const std::string summary =
      "Проверок пройдено: 1\nПроверок не пройдено: 1\n"
      "- Код: 1.2.16. Описание: Ensure that the --profiling argument is set to false (Manual)\n";

  Run first = Bench();
  ASSERT_FALSE(first.err.failed()) << first.err.message();
  EXPECT_EQ(first.out, summary);
  const std::string file = output + "/kubebenchtest.json";
  // ModeOf returns 0 for a missing file, so this also proves the report file was written.
  EXPECT_EQ(testchecks::ModeOf(file), 0644u);
  json saved = json::parse(testchecks::ReadFile(file));
  // The first result has no "type" key and the second an empty one; both get their type from the
  // "(Automated)" or "(Manual)" tag in the description.
  EXPECT_EQ(saved["Controls"][0]["tests"][0]["results"][0]["type"], "Automated");
  EXPECT_EQ(saved["Controls"][0]["tests"][0]["results"][1]["type"], "Manual");
  EXPECT_EQ(saved["Totals"]["total_fail"], 1);

  json jobs = Items(kJobs);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["metadata"]["name"], "kubebenchjob");
  // The image is the cluster file's registry followed by a fixed path and tag.
  EXPECT_EQ(jobs[0]["spec"]["template"]["spec"]["containers"][0]["image"], "10.0.0.5:5000/aquasec/kube-bench:e1c6c80d");

  // A second check finds the finished Job and reads its pod's log again: no new Job,
  // no new pod, the same summary, although Jobs would now end with another log.
  CompleteJobsWith("no report");
  // Removing the file lets the mode check after the second run prove that run wrote it again.
  fs::remove(file);
  Run second = Bench();
  ASSERT_FALSE(second.err.failed()) << second.err.message();
  EXPECT_EQ(second.out, summary);
  EXPECT_EQ(Items(kJobs).size(), 1u);
  // A single pod shows the finished Job's pod log was read again rather than a new pod being
  // started.
  EXPECT_EQ(Items(kPods).size(), 1u);
  EXPECT_EQ(testchecks::ModeOf(file), 0644u);
}

TEST_F(CheckFlow, HunterSummaryAndTheReportLineSaved) {
  // Today's log lines of the tool before the report.
  CompleteJobsWith(securitychecks::TodayLocalDate() + " 10:00:00,000 INFO kube_hunter Started\n" +
                   securitychecks::TodayLocalDate() + " 10:00:01,000 INFO kube_hunter Found 1 vulnerability\n" +
                   kHunterReport + "\n");
  // The date prefix must be the current local date, because the parser skips only lines starting
  // with today's date.
  const std::string output = dir + "/out";
  fs::create_directories(output);
  cmd::SetString("output", output);
  Run r = Hunter();
  ASSERT_FALSE(r.err.failed()) << r.err.message();
  // The hunter summary starts with a line feed and has no pass count; the description's indented
  // line breaks are joined into single spaces.
  EXPECT_EQ(r.out,
            "\nПроверок не пройдено: 1\n- Код: KHV036. Важность: high. Описание  The kubelet is misconfigured, "
            "potentially allowing anyone to run code\n");
  // The saved file holds only the report line, without the log lines before it or the final line
  // feed.
  EXPECT_EQ(testchecks::ReadFile(output + "/kubehuntertest.json"), kHunterReport);
  EXPECT_EQ(testchecks::ModeOf(output + "/kubehuntertest.json"), 0644u);
  json jobs = Items(kJobs);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["metadata"]["name"], "kubehunterjob");
}

TEST_F(CheckFlow, JobThatNeverCompletesFailsAtTheLimit) {
  // The server's Job controller leaves Jobs running.
  Run r = Hunter();
  // No CompleteJobsWith here, so the Job stays running until the flow's JobTimeout expires.
  ASSERT_TRUE(r.err.failed());
  EXPECT_EQ(r.err.message(), "ошибка выполнения задачи: превышено время ожидания выполнения задачи");
  // The lower bound is the 1.5 s JobTimeout set in SetUp; the upper bound checks the flow does not
  // keep waiting long past it.
  EXPECT_GE(r.seconds, 1.5);
  EXPECT_LT(r.seconds, 6.0);
  // Nothing is printed when the Job fails.
  EXPECT_EQ(r.out, "");
  // The Job is left in the cluster.
  EXPECT_EQ(Items(kJobs).size(), 1u);
}

TEST_F(CheckFlow, DefaultRegistryAndOutputThatIsNoDirectory) {
  // An empty registry in the cluster file selects the flow's default registry for the image.
  WriteClusterFile("");
  CompleteJobsWith(kHunterReport);
  // An output directory that does not exist: the check succeeds without a file.
  cmd::SetString("output", dir + "/absent");
  Run r = Hunter();
  ASSERT_FALSE(r.err.failed()) << r.err.message();
  EXPECT_NE(r.out.find("Проверок не пройдено: 1"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir + "/absent"));
  json jobs = Items(kJobs);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["spec"]["template"]["spec"]["containers"][0]["image"],
            "registry.ordan.example/aquasec/kube-hunter");

  // Without the option nothing is written, not even into the current directory.
  cmd::ResetStore();
  // ResetStore cleared workdir too, so it is set again while "output" stays unset.
  cmd::SetString("workdir", workdir);
  CompleteJobsWith(kBenchReport);
  // The current directory is switched to an empty one to catch any write by relative path, and
  // restored before the first assertion so an early return cannot leave the process there.
  const fs::path cwd = fs::current_path();
  fs::create_directories(dir + "/cwd");
  fs::current_path(dir + "/cwd");
  Run bench = Bench();
  fs::current_path(cwd);
  ASSERT_FALSE(bench.err.failed()) << bench.err.message();
  EXPECT_NE(bench.out.find("Проверок пройдено: 1"), std::string::npos) << bench.out;
  EXPECT_TRUE(fs::is_empty(dir + "/cwd"));
  // The work directory gets no report either.
  EXPECT_FALSE(fs::exists(workdir + "/kubebenchtest.json"));
}

// The steps break the flow from the latest stage to the earliest: a log that is no report, a user
// refused Job creation, no kubeconfig, then no cluster file; each case keeps the changes of the
// one before.
TEST_F(CheckFlow, FailuresOfEachStep) {
  // The log is no report.
  CompleteJobsWith("kube-bench: command not found\n");
  Run bad = Bench();
  ASSERT_TRUE(bad.err.failed());
  // rfind at position 0 tests only the prefix; the tail carries the parser's own error text.
  EXPECT_EQ(bad.err.message().rfind("не могу распарсить логи в структуру данных. Ошибка: не могу заполнить структуру. "
                                    "Ошибка: ",
                                    0),
            0u)
      << bad.err.message();
  EXPECT_EQ(bad.out, "");

  // A user the cluster does not let create Jobs: the client connects, the start fails.
  auto other = server->UserKubeconfig("viewer");
  ASSERT_TRUE(other.ok());
  ASSERT_FALSE(util::WriteFileAtomic(workdir + "/clusteradmin.conf", *other, 0600).failed());
  Run refused = Hunter();
  ASSERT_TRUE(refused.err.failed());
  EXPECT_EQ(refused.err.message().rfind("kube-hunter не запущен, ошибка: не могу запустить job. Ошибка: ", 0), 0u)
      << refused.err.message();

  // No kubeconfig in the work directory, and no node to make one on.
  fs::remove(workdir + "/clusteradmin.conf");
  Run noClient = Bench();
  ASSERT_TRUE(noClient.err.failed());
  EXPECT_EQ(noClient.err.message().rfind("конфигурация не может быть получена. Ошибка: ошибка установка клиента для "
                                         "доступа к кластеру. Причина: ",
                                         0),
            0u)
      << noClient.err.message();

  // No cluster file.
  fs::remove(workdir + "/config.yml");
  Run noFile = Hunter();
  ASSERT_TRUE(noFile.err.failed());
  EXPECT_EQ(noFile.err.message().rfind("конфигурация не может быть получена. Ошибка: ошибка получения конфигурации "
                                       "кластера. Причина: ошибка чтения файла " +
                                           workdir + "/config.yml",
                                       0),
            0u)
      << noFile.err.message();
}

}  // namespace
