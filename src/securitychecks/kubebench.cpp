// The CIS benchmark's report: decoding, the classification of its results, the
// summary and the saved file.
#include <cctype>

#include "apis/json/codec.h"
#include "securitychecks/securitychecks.h"
#include "util/file.h"
#include "util/format.h"

namespace securitychecks {

namespace {

// The letters right after the first "(" of a description ("" without one).
std::string_view FirstParenthesisedWord(std::string_view desc) {
  // Only the first "(" is looked at: in "Ensure x (see 1.2) (Manual)" the word is "see", so the
  // later "(Manual)" is never found.
  size_t open = desc.find('(');
  if (open == std::string_view::npos) return {};
  // Scans ASCII letters only, with each byte cast to unsigned char so that bytes above 127 never
  // reach isalpha as negative values. For "(Automated)" the scan stops at ")" and gives
  // "Automated"; "()" gives an empty word.
  size_t end = open + 1;
  while (end < desc.size() && std::isalpha(static_cast<unsigned char>(desc[end]))) ++end;
  return desc.substr(open + 1, end - open - 1);
}

void Classify(KubeBenchResults& r) {
  for (auto& control : r.Controls)
    for (auto& group : control.Tests)
      for (auto& result : group.Results) {
        std::string_view word = FirstParenthesisedWord(result.TestDesc);
        // The match is exact and case-sensitive; any other word leaves the decoded Type as it was.
        if (word == "Manual" || word == "Automated") result.Type = std::string(word);
      }
}

// Compact JSON re-indented by one space per level, as Go's MarshalIndent writes it:
// empty arrays and objects stay "[]" and "{}", a blank follows every ':'.
std::string IndentJson(std::string_view compact) {
  std::string out;
  out.reserve(compact.size() * 2);
  int depth = 0;
  bool inString = false;
  auto newline = [&](int d) {
    out += '\n';
    out.append(static_cast<size_t>(d), ' ');
  };
  for (size_t i = 0; i < compact.size(); ++i) {
    const char ch = compact[i];
    if (inString) {
      out += ch;
      // A backslash copies the following byte too, so an escaped quote such as \" does not end the
      // string.
      if (ch == '\\' && i + 1 < compact.size()) out += compact[++i];
      else if (ch == '"') inString = false;
      continue;
    }
    switch (ch) {
      case '"':
        inString = true;
        out += ch;
        break;
      case '{':
      case '[':
        out += ch;
        // An empty container is copied as "[]" or "{}" without a newline, and the depth does not
        // change.
        if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
          out += compact[++i];
        } else {
          newline(++depth);
        }
        break;
      case '}':
      case ']':
        // Depth falls before the newline, so a closing bracket lines up with the line of its
        // opener: {"a":1} becomes three lines, "{", then " "a": 1", then "}".
        newline(--depth);
        out += ch;
        break;
      case ',':
        out += ch;
        newline(depth);
        break;
      case ':':
        out += ": ";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

}  // namespace

util::Expected<KubeBenchResults> ParseKubeBenchResults(const std::string* buffer) {
  if (!buffer) return util::Error::New("отсутствуют данные для парсинга. Ошибка");
  KubeBenchResults r;
  if (auto err = apis::json::Unmarshal(*buffer, r)) return util::Errorf("не могу заполнить структуру. Ошибка: %w", err);
  // Classify runs only after a successful decode, and it changes Type only where the description
  // names the kind.
  Classify(r);
  return r;
}

std::string KubeBenchResults::InfoForCIOutput() const {
  // These are the report's own totals, not counts taken from the results listed below.
  std::string out = util::Sprintf("Проверок пройдено: %d", Totals.TotalPass);
  out += util::Sprintf("\nПроверок не пройдено: %d", Totals.TotalFail);
  // Only results whose Status is exactly "FAIL" get a line; a result with any other status is left
  // out.
  for (const auto& control : Controls)
    for (const auto& group : control.Tests)
      for (const auto& result : group.Results)
        if (result.Status == "FAIL")
          out += util::Sprintf("\n- Код: %6s. Описание: %s", result.TestNumber, result.TestDesc);
  return out;
}

util::Expected<std::string> MarshalKubeBenchResults(const KubeBenchResults& results) {
  auto compact = apis::json::Marshal(results);
  // The marshal error is returned without wrapping; SaveResultsFromStructuerToFile adds its own
  // message around it.
  if (!compact) return compact.error();
  return IndentJson(*compact);
}

util::Error SaveResultsFromStructuerToFile(const std::string& path, const KubeBenchResults& results) {
  auto text = MarshalKubeBenchResults(results);
  if (!text) return util::Errorf("не могу сохранить файл. Ошибка: %w", text.error());
  if (auto err = util::WriteFileAtomic(path, *text, ReportFileMode))
    return util::Errorf("не могу сохранить файл. Ошибка: %w", err);
  return {};
}

}  // namespace securitychecks
