#include "util/yaml_quote.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>

namespace util {

namespace {

// Words and plain scalars that YAML 1.1 and 1.2 readers resolve to null, booleans,
// numbers or timestamps.
bool ResolvesToOtherType(const std::string& s) {
  static const std::set<std::string, std::less<>> kWords = {
      "~",     "null",  "Null",  "NULL", "y",  "Y",  "yes", "Yes", "YES", "n",   "N",   "no",  "No",
      "NO",    "true",  "True",  "TRUE", "false", "False", "FALSE", "on", "On", "ON", "off", "Off", "OFF",
      "<<"};
  if (kWords.count(s)) return true;
  // The regular expression below recurses once per character, so a long text would
  // overflow the stack. A text longer than any typed form this program meets is
  // decided by its characters alone: made only of those the typed forms use, it is
  // quoted (quotes never change what a string reads back as), otherwise it is no number,
  // date or time.
  constexpr size_t kLongestMatched = 256;
  if (s.size() > kLongestMatched) {
    return s.find_first_not_of("0123456789_+-.:eExXoObBabcdfABCDFTtZ \t") == std::string::npos;
  }
  static const std::regex kTyped(
      "[-+]?[0-9][0-9_]*"                                  // decimal, YAML 1.1 octal, 1.2 core
      "|[-+]?0o[0-7_]+|[-+]?0x[0-9a-fA-F_]+|[-+]?0b[01_]+"  // prefixed integers
      "|[-+]?([0-9][0-9_]*)?\\.[0-9_]*([eE][-+]?[0-9]+)?"  // floats
      "|[-+]?[0-9][0-9_]*[eE][-+]?[0-9]+"
      "|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)"
      "|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\\.[0-9_]*)?"     // base 60
      // timestamps: a date, or a date and a time with seconds and an optional zone
      "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}"
      "(([Tt]|[ \t]+)[0-9]{1,2}:[0-9]{1,2}:[0-9]{1,2}(\\.[0-9]*)?([ \t]*(Z|[-+][0-9]{1,2}(:[0-9]{2})?))?)?");
  return std::regex_match(s, kTyped);
}

// strconv.ParseInt(s, 0, 64) or ParseUint(s, 0, 64) accepts s: optional sign
// (ParseInt only), 0x/0o/0b prefixes in either case or a leading 0 for octal, in range.
bool IsGoInt(const std::string& s) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  const bool hasSign = i > 0;
  std::string body = s.substr(i);
  int base = 10;
  if (body.size() >= 2 && body[0] == '0') {
    switch (std::tolower(static_cast<unsigned char>(body[1]))) {
      case 'x': base = 16, body = body.substr(2); break;
      case 'o': base = 8, body = body.substr(2); break;
      case 'b': base = 2, body = body.substr(2); break;
      default: base = 8, body = body.substr(1); break;
    }
  }
  if (body.empty()) return false;
  for (char c : body) {
    const unsigned char u = static_cast<unsigned char>(c);
    const int d = std::isdigit(u) ? c - '0' : std::isalpha(u) ? std::tolower(u) - 'a' + 10 : 99;
    if (d >= base) return false;
  }
  errno = 0;
  const unsigned long long v = std::strtoull(body.c_str(), nullptr, base);
  if (errno == ERANGE) return false;
  if (!hasSign) return true;
  return neg ? v <= 9223372036854775808ULL : v <= 9223372036854775807ULL;
}

// The Go YAML reader's float form: [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool IsGoFloat(std::string_view s) {
  size_t i = 0;
  const auto digits = [&] {
    const size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  } else {
    if (digits() == 0) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      digits();
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

// The Go YAML reader drops "_" from a plain scalar that starts like a number and
// then tries the integer and float forms.
bool GoReadsNumber(const std::string& s) {
  const char c = s[0];
  if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-')) return false;
  std::string plain;
  for (char ch : s) {
    if (ch != '_') plain += ch;
  }
  return IsGoInt(plain) || IsGoFloat(plain);
}

}  // namespace

bool YamlNeedsQuotes(std::string_view sv) {
  if (sv.empty()) return true;
  const std::string s(sv);
  return ResolvesToOtherType(s) || GoReadsNumber(s);
}

}  // namespace util
