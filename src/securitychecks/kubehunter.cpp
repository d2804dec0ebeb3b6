// The penetration test's report: found among the tool's log lines, decoded and
// summarised; the report line is what is saved.
#include <ctime>

#include "apis/json/codec.h"
#include "securitychecks/securitychecks.h"
#include "util/file.h"
#include "util/format.h"
#include "util/text.h"

namespace securitychecks {

namespace {

// The report's lists of arbitrary values: absent or null is none, anything but a list an error.
util::Error ReadAnyList(const nlohmann::json& doc, const char* key, std::vector<nlohmann::json>& out) {
  auto it = doc.find(key);
  // A missing or null key leaves `out` untouched, so the field keeps whatever the fresh
  // KubeHunterResults holds.
  if (it == doc.end() || it->is_null()) return {};
  if (!it->is_array()) return util::Errorf("поле %s должно быть списком", key);
  out.assign(it->begin(), it->end());
  return {};
}

// Only the vulnerabilities are read as records.
struct VulnerabilityList {
  std::vector<KubeHunterVulnerability> Vulnerabilities;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // Nodes and services are not listed here; DecodeReport reads them separately, as raw JSON
    // values, with ReadAnyList.
    v.Field("Vulnerabilities", "vulnerabilities", self.Vulnerabilities);
  }
};

util::Error DecodeReport(std::string_view line, KubeHunterResults& r) {
  auto doc = apis::json::Parse(line);
  if (!doc) return doc.error();
  // A report that parses but is not an object, an array for example, is rejected before any key is
  // looked up.
  if (!doc->is_object()) return util::Error::New("отчет должен быть объектом JSON");
  VulnerabilityList v;
  if (auto err = apis::json::FromJson(*doc, v)) return err;
  if (auto err = ReadAnyList(*doc, "nodes", r.Nodes)) return err;
  if (auto err = ReadAnyList(*doc, "services", r.Services)) return err;
  // The vulnerabilities are moved in only after all three reads have succeeded.
  r.Vulnerabilities = std::move(v.Vulnerabilities);
  return {};
}

}  // namespace

std::string TodayLocalDate() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // Sixteen bytes hold "YYYY-MM-DD" and its terminator for a four-digit year.
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

util::Expected<KubeHunterResults> ParseKubeHunterResults(std::string* buffer) {
  return ParseKubeHunterResults(buffer, TodayLocalDate());
}

util::Expected<KubeHunterResults> ParseKubeHunterResults(std::string* buffer, std::string_view today) {
  if (!buffer) return util::Error::New("отсутствуют данные для парсинга. Ошибка");
  const std::string_view text = *buffer;
  std::string_view report;
  size_t lineNo = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // pos moves past the line feed, so a text ending in "\n" stops the loop without an empty last
    // line: "a\nb\n" gives the lines "a" and "b".
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The length is checked after the carriage return is removed, so the limit counts the line's
    // bytes without "\r\n".
    if (line.size() > MaxLogLineBytes)
      return util::Errorf("не могу прочитать логи построчно. Ошибка: строка %d длиннее %d байт", lineNo,
                          MaxLogLineBytes);
    if (util::HasPrefix(line, today)) continue;
    // Each line that does not start with the date replaces the previous candidate, so the final
    // such line wins. With none, `report` stays empty and is passed to DecodeReport as it is.
    report = line;
  }
  KubeHunterResults r;
  if (auto err = DecodeReport(report, r)) return util::Errorf("не могу заполнить структуру. Ошибка: %w", err);
  *buffer = std::string(report);
  return r;
}

std::string KubeHunterResults::InfoForCIOutput() const {
  std::string out = util::Sprintf("\nПроверок не пройдено: %d", Vulnerabilities.size());
  for (const auto& v : Vulnerabilities)
    out += util::Sprintf("\n- Код: %6s. Важность: %s. Описание  %s", v.Vid, v.Severity,
                         util::ReplaceAll(v.Description, "\n    ", " "));
  return out;
}

util::Error SaveResultsToFile(const std::string& path, const std::string& buffer) {
  if (auto err = util::WriteFileAtomic(path, buffer, ReportFileMode))
    return util::Errorf("не могу сохранить файл. Ошибка: %w", err);
  return {};
}

}  // namespace securitychecks
