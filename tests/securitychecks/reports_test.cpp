// The check Jobs and the reports of both tools: decoding, classification, summaries
// and the saved files, on small reports in the tools' JSON formats.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "securitychecks/report_files.h"
#include "securitychecks/securitychecks.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using securitychecks::KubeBenchResults;
using securitychecks::KubeHunterResults;

// Two controls; results PASS, FAIL (Manual), WARN without a tag, a FAIL whose first
// parenthesis is no tag, and a result in a second control.
const char* kBenchReport = R"json({
  "Controls": [
    {"id": "1", "version": "cis-1.8", "detected_version": "1.27", "text": "Control Plane Security Configuration",
     "node_type": "master", "total_pass": 1, "total_fail": 2, "total_warn": 1, "total_info": 0,
     "tests": [
       {"section": "1.1", "type": "", "pass": 1, "fail": 2, "warn": 1, "info": 0,
        "desc": "Control Plane Node Configuration Files",
        "results": [
          {"test_number": "1.1.1",
           "test_desc": "Ensure that the API server pod specification file permissions are set to 600 or more restrictive (Automated)",
           "audit": "/bin/sh -c 'if test -e /etc/kubernetes/manifests/kube-apiserver.yaml; then stat -c permissions=%a /etc/kubernetes/manifests/kube-apiserver.yaml; fi' 2>/dev/null && echo \"ok\"",
           "AuditEnv": "", "AuditConfig": "", "type": "", "remediation": "chmod 600 /etc/kubernetes/manifests/kube-apiserver.yaml",
           "test_info": ["chmod 600 /etc/kubernetes/manifests/kube-apiserver.yaml"], "status": "PASS",
           "actual_value": "permissions=600", "scored": true, "IsMultiple": false,
           "expected_result": "permissions has permissions 600, expected 600 or more restrictive"},
          {"test_number": "1.1.9",
           "test_desc": "Ensure that the Container Network Interface file permissions are set to 600 or more restrictive (Manual)",
           "audit": "ps -ef | grep kubelet", "AuditEnv": "", "AuditConfig": "", "type": "",
           "remediation": "chmod 600 <path/to/cni/files>", "test_info": ["one", "two"], "status": "FAIL",
           "actual_value": "", "scored": false, "IsMultiple": true, "expected_result": ""},
          {"test_number": "1.1.12", "test_desc": "Ensure that the etcd data directory ownership is set to etcd:etcd",
           "type": "skip", "status": "WARN", "test_info": []},
          {"test_number": "1.1.20",
           "test_desc": "Ensure (if used) that the PKI certificate file permissions are set to 600 (Manual)",
           "type": "manual", "status": "FAIL"}
        ]}
     ]},
    {"id": "4", "version": "cis-1.8", "text": "Worker Node Security Configuration", "node_type": "node",
     "total_fail": 1,
     "tests": [
       {"section": "4.2", "desc": "Kubelet",
        "results": [
          {"test_number": "4.2.6", "test_desc": "Ensure that the --protect-kernel-defaults argument is set to true (Automated)",
           "type": "manual", "status": "FAIL", "scored": true}
        ]}
     ]}
  ],
  "Totals": {"total_pass": 1, "total_fail": 3, "total_warn": 1, "total_info": 0}
}
)json";

// The date the parser is told is today; HunterLog stamps its log lines with it so the parser skips
// them.
const std::string kToday = "2026-12-16";

// A vulnerability with a description over several lines (as the tool indents them),
// one with a single line, the lists of nodes and services of mixed values.
const std::string kHunterReport =
    R"({"nodes": [{"type": "Node/Master", "location": "10.213.7.11"}, "10.213.7.12"], )"
    R"("services": [{"service": "Kubelet API", "location": "10.213.7.11:10250"}, 7], )"
    R"("vulnerabilities": [)"
    R"({"location": "10.213.7.11:6443", "vid": "KHV002", "category": "Information Disclosure", "severity": "medium", )"
    R"("vulnerability": "K8s Version Disclosure", )"
    R"("description": "The kubernetes version could be obtained\n    from the /version endpoint\n    of the API server", )"
    R"("evidence": "v1.27.4", "avd_reference": "https://avd.aquasec.com/kube-hunter/khv002/", "hunter": "Api Version Hunter"}, )"
    R"({"location": "10.213.7.11:10250", "vid": "KHV5", "category": "Access Risk", "severity": "high", )"
    R"("vulnerability": "Anonymous Authentication", "description": "The kubelet is misconfigured", )"
    R"("evidence": "", "avd_reference": "", "hunter": "Kubelet Hunter"}]})";

// Builds a pod log shaped like the tool's: two log lines stamped with kToday, the report as one
// line, then a final line feed.
std::string HunterLog(const std::string& report) {
  return kToday + " 07:30:01,123 INFO kube_hunter.modules.report.collector Started hunting\n" + kToday +
         " 07:30:02,456 INFO kube_hunter.modules.report.collector Found open service \"Kubelet API\"\n" + report +
         "\n";
}

TEST(KubeBenchReport, DecodesEveryFieldAndClassifiesByTheFirstParenthesis) {
  // The parser takes a pointer to a modifiable string, so the constant report is copied first.
  std::string buf = kBenchReport;
  auto r = securitychecks::ParseKubeBenchResults(&buf);
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ(r->Controls.size(), 2u);
  const auto& c = r->Controls[0];
  EXPECT_EQ(c.ID, "1");
  EXPECT_EQ(c.Version, "cis-1.8");
  EXPECT_EQ(c.DetectedVersion, "1.27");
  EXPECT_EQ(c.NodeType, "master");
  EXPECT_EQ(c.TotalFail, 2);
  EXPECT_EQ(c.TotalWarn, 1);
  ASSERT_EQ(c.Tests.size(), 1u);
  const auto& g = c.Tests[0];
  EXPECT_EQ(g.Section, "1.1");
  EXPECT_EQ(g.Fail, 2);
  EXPECT_EQ(g.Desc, "Control Plane Node Configuration Files");
  ASSERT_EQ(g.Results.size(), 4u);
  const auto& first = g.Results[0];
  // Long strings are decoded whole; only the start is compared here.
  EXPECT_EQ(first.Audit.substr(0, 10), "/bin/sh -c");
  EXPECT_EQ(first.TestInfo, std::vector<std::string>{"chmod 600 /etc/kubernetes/manifests/kube-apiserver.yaml"});
  EXPECT_EQ(first.ActualValue, "permissions=600");
  EXPECT_TRUE(first.Scored);
  EXPECT_FALSE(first.IsMultiple);
  EXPECT_TRUE(g.Results[1].IsMultiple);
  EXPECT_EQ(g.Results[1].TestInfo, (std::vector<std::string>{"one", "two"}));
  // The totals come from the report's "Totals" object: 1 pass, 3 fails and 1 warning.
  EXPECT_EQ(r->Totals.TotalPass, 1);
  EXPECT_EQ(r->Totals.TotalFail, 3);
  EXPECT_EQ(r->Totals.TotalWarn, 1);

  // The type after classification, result by result.
  std::vector<std::string> types;
  // Results are collected control by control, group by group, in report order, which the expected
  // list follows.
  for (const auto& control : r->Controls)
    for (const auto& group : control.Tests)
      for (const auto& result : group.Results) types.push_back(result.Type);
  // Only the first "(" in the description decides the type, and when it holds a tag it overwrites
  // whatever type the report gave.
  EXPECT_EQ(types, (std::vector<std::string>{
                       "Automated",  // "(Automated)" at the end
                       "Manual",     // "(Manual)"
                       "skip",       // no parenthesis: kept
                       "manual",     // the first parenthesis is "(if used)": kept
                       "Automated",  // replaces "manual"
                   }));
}

TEST(KubeBenchReport, ClassificationTable) {
  struct Case {
    const char* desc;
    const char* before;
    const char* after;
  };
  // A type is set only when the first "(" is followed directly by exactly "Automated" or "Manual",
  // case-sensitive; a closing parenthesis is not needed, and otherwise the report's type is kept.
  const Case cases[] = {
      {"x (Automated)", "", "Automated"},
      {"x (Manual) and more", "", "Manual"},
      {"(Manual", "", "Manual"},                  // no closing parenthesis needed
      {"x (Manually checked)", "t", "t"},         // the whole word must match
      {"x (manual)", "t", "t"},                   // case matters
      {"x () (Manual)", "t", "t"},                // the first match is "(" with no letters
      {"x ( Manual)", "t", "t"},
      {"x", "t", "t"},
      {"", "", ""},
  };
  for (const auto& tc : cases) {
    // The nested braces build Controls[0].tests[0].results[0] with only test_desc and type, so
    // every other key is absent and decoding must accept that.
    json doc = {{"Controls", {{{"tests", {{{"results", {{{"test_desc", tc.desc}, {"type", tc.before}}}}}}}}}}};
    std::string buf = doc.dump();
    auto r = securitychecks::ParseKubeBenchResults(&buf);
    ASSERT_TRUE(r.ok()) << tc.desc << ": " << r.error().message();
    // at() throws rather than reading past the end if the parse produced fewer controls, groups or
    // results.
    EXPECT_EQ(r->Controls.at(0).Tests.at(0).Results.at(0).Type, tc.after) << tc.desc;
  }
}

TEST(KubeBenchReport, Failures) {
  // A null buffer has its own message, distinct from the decoding errors below.
  auto none = securitychecks::ParseKubeBenchResults(nullptr);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "отсутствуют данные для парсинга. Ошибка");

  // Empty input, text that is no JSON, a string where a list belongs, a fractional total and a
  // string where a boolean belongs are all rejected: decoding checks each field's type.
  for (const std::string bad : {"", "not json", R"({"Controls": "x"})", R"({"Totals": {"total_pass": 1.5}})",
                                R"({"Controls": [{"tests": [{"results": [{"scored": "yes"}]}]}]})"}) {
    std::string buf = bad;
    auto r = securitychecks::ParseKubeBenchResults(&buf);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().message().rfind("не могу заполнить структуру. Ошибка: ", 0), 0u) << r.error().message();
  }
}

TEST(KubeBenchReport, SummaryListsFailedResultsInReportOrder) {
  std::string buf = kBenchReport;
  auto r = securitychecks::ParseKubeBenchResults(&buf);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Codes are padded on the left to the longest failed code: "1.1.20" has six characters, so
  // "1.1.9" and "4.2.6" get one extra space. The WARN result is not listed, and the text has no
  // final line feed.
  EXPECT_EQ(r->InfoForCIOutput(),
            "Проверок пройдено: 1\n"
            "Проверок не пройдено: 3\n"
            "- Код:  1.1.9. Описание: Ensure that the Container Network Interface file permissions are set to 600 or "
            "more restrictive (Manual)\n"
            "- Код: 1.1.20. Описание: Ensure (if used) that the PKI certificate file permissions are set to 600 "
            "(Manual)\n"
            "- Код:  4.2.6. Описание: Ensure that the --protect-kernel-defaults argument is set to true (Automated)");
  // With no results both counts are zero and no list follows.
  EXPECT_EQ(KubeBenchResults{}.InfoForCIOutput(), "Проверок пройдено: 0\nПроверок не пройдено: 0");
}

// Each test gets its own temporary directory, removed afterwards.
class ReportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ordctl-reports-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

TEST_F(ReportFiles, BenchReportIndentedByOneSpaceWithTheClassifiedTypes) {
  std::string buf = kBenchReport;
  auto r = securitychecks::ParseKubeBenchResults(&buf);
  ASSERT_TRUE(r.ok()) << r.error().message();
  const std::string path = dir + "/kubebenchtest.json";
  // The saved file gets mode 0644.
  ASSERT_FALSE(securitychecks::SaveResultsFromStructuerToFile(path, *r).failed());
  EXPECT_EQ(testchecks::ModeOf(path), 0644u);
  const std::string text = testchecks::ReadFile(path);
  // Read back, it is the report as read, but for the types the classification set.
  json want = json::parse(kBenchReport);
  for (auto& control : want["Controls"])
    for (auto& group : control["tests"])
      for (auto& result : group["results"]) {
        const std::string desc = result["test_desc"];
        if (desc.find("(Automated)") != std::string::npos && desc.find("(if used)") == std::string::npos)
          result["type"] = "Automated";
        else if (desc.find("(Manual)") != std::string::npos && desc.find("(if used)") == std::string::npos)
          result["type"] = "Manual";
      }
  json got = json::parse(text);
  // Keys missing in the report are written with their empty values.
  EXPECT_EQ(got["Controls"][1]["detected_version"], "");
  EXPECT_EQ(got["Controls"][0]["tests"][0]["results"][2]["audit"], "");
  EXPECT_EQ(got["Controls"][0]["tests"][0]["results"][2]["test_info"], json::array());
  // Only the keys present in the input are compared, so the extra keys written with empty values
  // do not disturb this loop.
  for (size_t c = 0; c < want["Controls"].size(); ++c)
    for (size_t g = 0; g < want["Controls"][c]["tests"].size(); ++g)
      for (size_t i = 0; i < want["Controls"][c]["tests"][g]["results"].size(); ++i)
        for (const auto& [k, v] : want["Controls"][c]["tests"][g]["results"][i].items())
          EXPECT_EQ(got["Controls"][c]["tests"][g]["results"][i][k], v) << c << "/" << g << "/" << i << " " << k;
  EXPECT_EQ(got["Totals"], want["Totals"]);
  // The layout: one space per level, keys in the report's order, text escaped as
  // the program's JSON writer escapes it ('<', '>' and '&' as \u003c, \u003e, \u0026).
  EXPECT_EQ(text.rfind("{\n \"Controls\": [\n  {\n   \"id\": \"1\",\n   \"version\": \"cis-1.8\",\n", 0), 0u) << text;
  // test_info sits seven levels deep, so its key has seven spaces and its items eight.
  EXPECT_NE(text.find("\n       \"test_info\": [\n        \"one\",\n        \"two\"\n       ],\n"), std::string::npos)
      << text;
  // The audit command's "2>/dev/null && echo \"ok\"" comes out with '>' and '&' escaped and the
  // quotes backslash-escaped.
  EXPECT_NE(text.find("2\\u003e/dev/null \\u0026\\u0026 echo \\\"ok\\\""), std::string::npos) << text;
  EXPECT_NE(text.find("\\u003cpath/to/cni/files\\u003e"), std::string::npos) << text;
  // The file ends with the closing brace and no final line feed.
  EXPECT_TRUE(text.ends_with("\n \"Totals\": {\n  \"total_pass\": 1,\n  \"total_fail\": 3,\n  \"total_warn\": 1,\n"
                             "  \"total_info\": 0\n }\n}"))
      << text;
}

TEST_F(ReportFiles, EmptyBenchReportAndTextsWithJsonPunctuation) {
  KubeBenchResults r;
  // An empty result still writes an empty Controls array and all four totals as zeros.
  auto text = securitychecks::MarshalKubeBenchResults(r);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            "{\n \"Controls\": [],\n \"Totals\": {\n  \"total_pass\": 0,\n  \"total_fail\": 0,\n"
            "  \"total_warn\": 0,\n  \"total_info\": 0\n }\n}");
  // Brackets, commas and colons inside texts stay as they are.
  r.Controls.resize(1);
  // The text holds JSON punctuation, quotes, a backslash and a line feed; parsing the output must
  // give it back unchanged.
  r.Controls[0].Text = "a, b: {c} [d] \"e\" \\ f\n";
  // A default group is written with its empty section and an empty results array.
  r.Controls[0].Tests.resize(1);
  auto again = securitychecks::MarshalKubeBenchResults(r);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(json::parse(*again)["Controls"][0]["text"], r.Controls[0].Text);
  EXPECT_NE(again->find("\n   \"tests\": [\n    {\n     \"section\": \"\",\n"), std::string::npos) << *again;
  EXPECT_NE(again->find("\n     \"results\": []\n"), std::string::npos) << *again;
}

TEST_F(ReportFiles, HunterReportIsTheReportLineAndFailuresAreReported) {
  std::string buf = HunterLog(kHunterReport);
  auto r = securitychecks::ParseKubeHunterResults(&buf, kToday);
  ASSERT_TRUE(r.ok()) << r.error().message();
  const std::string path = dir + "/kubehuntertest.json";
  // SaveResultsToFile writes the buffer as given; after ParseKubeHunterResults the buffer holds
  // only the report line, which is why the file equals the report.
  ASSERT_FALSE(securitychecks::SaveResultsToFile(path, buf).failed());
  EXPECT_EQ(testchecks::ReadFile(path), kHunterReport);
  EXPECT_EQ(testchecks::ModeOf(path), 0644u);

  // An existing file is replaced (keeping its mode); a missing directory is an error.
  ASSERT_FALSE(securitychecks::SaveResultsToFile(path, "{}").failed());
  EXPECT_EQ(testchecks::ReadFile(path), "{}");
  // Both save functions fail on a missing directory, with the same prefix, rather than creating
  // it.
  auto err = securitychecks::SaveResultsToFile(dir + "/absent/kubehuntertest.json", buf);
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.message().rfind("не могу сохранить файл. Ошибка: ", 0), 0u) << err.message();
  KubeBenchResults empty;
  auto err2 = securitychecks::SaveResultsFromStructuerToFile(dir + "/absent/kubebenchtest.json", empty);
  ASSERT_TRUE(err2.failed());
  EXPECT_EQ(err2.message().rfind("не могу сохранить файл. Ошибка: ", 0), 0u) << err2.message();
}

TEST(KubeHunterReport, SkipsTodaysLogLinesAndKeepsTheReportLine) {
  std::string buf = HunterLog(kHunterReport);
  auto r = securitychecks::ParseKubeHunterResults(&buf, kToday);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The parser rewrites the buffer in place to the report line alone, without its line feed.
  EXPECT_EQ(buf, kHunterReport);
  ASSERT_EQ(r->Nodes.size(), 2u);
  // Entries of nodes and services are kept as raw JSON values of any kind: an object, a string or
  // a number.
  EXPECT_EQ(r->Nodes[0], (json{{"type", "Node/Master"}, {"location", "10.213.7.11"}}));
  EXPECT_EQ(r->Nodes[1], "10.213.7.12");
  ASSERT_EQ(r->Services.size(), 2u);
  EXPECT_EQ(r->Services[1], 7);
  ASSERT_EQ(r->Vulnerabilities.size(), 2u);
  const auto& v = r->Vulnerabilities[0];
  EXPECT_EQ(v.Location, "10.213.7.11:6443");
  EXPECT_EQ(v.Vid, "KHV002");
  EXPECT_EQ(v.Category, "Information Disclosure");
  EXPECT_EQ(v.Severity, "medium");
  EXPECT_EQ(v.Vulnerability, "K8s Version Disclosure");
  // The decoded description keeps its line breaks and indentation; only the summary joins them.
  EXPECT_EQ(v.Description, "The kubernetes version could be obtained\n    from the /version endpoint\n    of the API server");
  EXPECT_EQ(v.Evidence, "v1.27.4");
  EXPECT_EQ(v.AvdReference, "https://avd.aquasec.com/kube-hunter/khv002/");
  EXPECT_EQ(v.Hunter, "Api Version Hunter");

  // Vids are padded like the bench codes: "KHV5" is padded to the six characters of "KHV002", so
  // three spaces precede it.
  EXPECT_EQ(r->InfoForCIOutput(),
            "\nПроверок не пройдено: 2"
            "\n- Код: KHV002. Важность: medium. Описание  The kubernetes version could be obtained from the /version "
            "endpoint of the API server"
            "\n- Код:   KHV5. Важность: high. Описание  The kubelet is misconfigured");
  EXPECT_EQ(KubeHunterResults{}.InfoForCIOutput(), "\nПроверок не пройдено: 0");
}

TEST(KubeHunterReport, WhichLineIsTheReport) {
  const std::string report = R"({"nodes": [], "services": [], "vulnerabilities": []})";
  struct Case {
    const char* name;
    std::string log;
    bool ok;
  };
  // The report is taken to be the last line that does not start with today's date; a single final
  // line feed and carriage returns are dropped, but an empty last line, a line with another date,
  // or a report whose shape or field types are wrong is an error.
  const Case cases[] = {
      {"log lines after the report", report + "\n" + kToday + " 07:31:00 INFO done\n", true},
      {"no final line feed", kToday + " 07:30:00 INFO start\n" + report, true},
      {"carriage returns", kToday + " 07:30:00 INFO start\r\n" + report + "\r\n", true},
      {"yesterday's line after it is the last line", report + "\n2026-12-15 23:59:59 INFO late\n", false},
      {"only today's log lines", kToday + " 07:30:00 INFO start\n" + kToday + " 07:30:01 INFO end\n", false},
      {"an empty last line", report + "\n\n", false},
      {"empty", "", false},
      {"a report that is no object", "[1, 2]\n", false},
      {"a list that is no list", R"({"nodes": {"a": 1}})", false},
      {"a text that is a number", R"({"vulnerabilities": [{"vid": 7}]})", false},
  };
  for (const auto& tc : cases) {
    std::string buf = tc.log;
    auto r = securitychecks::ParseKubeHunterResults(&buf, kToday);
    EXPECT_EQ(r.ok(), tc.ok) << tc.name << (r.ok() ? "" : ": " + r.error().message());
    if (tc.ok) {
      EXPECT_EQ(buf, report) << tc.name;
    } else if (!r.ok()) {
      EXPECT_EQ(r.error().message().rfind("не могу заполнить структуру. Ошибка: ", 0), 0u) << r.error().message();
      EXPECT_EQ(buf, tc.log) << tc.name << ": the buffer is left as it was";
    }
  }
  // A null buffer fails with the same message as the bench parser's.
  auto none = securitychecks::ParseKubeHunterResults(nullptr, kToday);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "отсутствуют данные для парсинга. Ошибка");
}

TEST(KubeHunterReport, LinesUpTo64KiB) {
  const size_t limit = 64 * 1024;
  const std::string report = R"({"vulnerabilities": [{"vid": "KHV1", "description": ")";
  // A report line of exactly the limit is read whole.
  std::string exact = report + std::string(limit - report.size() - 4, 'x') + "\"}]}";
  ASSERT_EQ(exact.size(), limit);
  // The log line carries only the date, no time; the date prefix alone is what makes it skipped.
  std::string buf = kToday + " INFO start\n" + exact + "\n";
  auto r = securitychecks::ParseKubeHunterResults(&buf, kToday);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(buf, exact);
  EXPECT_EQ(r->Vulnerabilities.at(0).Description.size(), limit - report.size() - 4);

  // One byte more, whether it is the report, a log line or a line in the middle: an
  // error naming the line, never a cut report.
  const std::string over(limit + 1, 'y');
  const std::string logOver = kToday + over;
  for (const auto& [log, line] : std::vector<std::pair<std::string, int>>{
           {exact.substr(0, exact.size() - 4) + "y\"}]}\n", 1},
           {kToday + " INFO start\n" + logOver + "\n" + exact + "\n", 2},
           {kToday + " INFO start\n" + std::string(1 << 20, 'z'), 2}}) {
    std::string b = log;
    auto bad = securitychecks::ParseKubeHunterResults(&b, kToday);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message(),
              "не могу прочитать логи построчно. Ошибка: строка " + std::to_string(line) + " длиннее 65536 байт");
    // On this error too the buffer is left exactly as it was.
    EXPECT_EQ(b, log);
  }
}

TEST(KubeHunterReport, TodayIsTheLocalDate) {
  const std::string today = securitychecks::TodayLocalDate();
  // The local date in the form YYYY-MM-DD has ten characters.
  ASSERT_EQ(today.size(), 10u) << today;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char want[16];
  std::strftime(want, sizeof want, "%Y-%m-%d", &tm);
  EXPECT_EQ(today, want);
  // The parse without a date skips today's lines.
  std::string buf = today + " 00:00:01 INFO start\n{\"vulnerabilities\": []}\n";
  // Without a date argument the parser uses the current local date, so the line stamped with it is
  // skipped.
  auto r = securitychecks::ParseKubeHunterResults(&buf);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(buf, "{\"vulnerabilities\": []}");
}

}  // namespace
