#include "apis/kubeadm/apiyaml.h"

#include <yaml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "util/format.h"

namespace apis::kubeadm {

namespace {

std::vector<char32_t> CodePoints(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + len > s.size()) len = 1;
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

bool IsLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0xAA; }
bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

// strconv.ParseInt(s, 0, 64) or strconv.ParseUint(s, 0, 64) accepts s: optional
// sign (ParseInt only), 0x/0o/0b prefixes or a leading 0 for octal, in range.
bool IsGoInt(const std::string& s) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  bool hasSign = i > 0;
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
    unsigned char u = static_cast<unsigned char>(c);
    int d = std::isdigit(u) ? c - '0' : std::isalpha(u) ? std::tolower(u) - 'a' + 10 : 99;
    if (d >= base) return false;
  }
  errno = 0;
  unsigned long long v = std::strtoull(body.c_str(), nullptr, base);
  if (errno == ERANGE) return false;
  if (!hasSign) return true;
  return neg ? v <= 9223372036854775808ULL : v <= 9223372036854775807ULL;
}

// A small cursor over a text for the scalar patterns below.
struct Cursor {
  std::string_view s;
  size_t i = 0;
  bool End() const { return i == s.size(); }
  bool Take(char c) {
    if (i < s.size() && s[i] == c) return ++i, true;
    return false;
  }
  bool TakeAny(std::string_view set) {
    if (i < s.size() && set.find(s[i]) != std::string_view::npos) return ++i, true;
    return false;
  }
  // Between min and max digits (max 0: no limit); false when fewer than min.
  bool Digits(size_t min, size_t max = 0) {
    size_t n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && (max == 0 || n < max)) ++i, ++n;
    return n >= min;
  }
};

// [0-9]{1,2}:[0-9]{1,2}:[0-9]{1,2}(\.[0-9]+)?
bool ClockTime(Cursor& c) {
  if (!c.Digits(1, 2) || !c.Take(':') || !c.Digits(1, 2) || !c.Take(':') || !c.Digits(1, 2)) return false;
  if (c.Take('.') && !c.Digits(1)) return false;
  return true;
}

// The timestamp forms the YAML library reads: a date "2006-1-2", optionally with a
// time after "T", "t" (then with a zone "Z" or "+07:00") or a blank.
bool IsTimestamp(std::string_view s) {
  Cursor c{s};
  if (!c.Digits(4, 4) || !c.Take('-') || !c.Digits(1, 2) || !c.Take('-') || !c.Digits(1, 2)) return false;
  if (c.End()) return true;
  if (c.TakeAny("Tt")) {
    if (!ClockTime(c)) return false;
    if (c.Take('Z')) return c.End();
    if (!c.TakeAny("+-") || !c.Digits(2, 2) || !c.Take(':') || !c.Digits(2, 2)) return false;
    return c.End();
  }
  if (c.Take(' ')) return ClockTime(c) && c.End();
  return false;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool IsYamlFloat(std::string_view s) {
  Cursor c{s};
  c.TakeAny("+-");
  if (c.Take('.')) {
    if (!c.Digits(1)) return false;
  } else {
    if (!c.Digits(1)) return false;
    if (c.Take('.')) c.Digits(0);
  }
  if (c.TakeAny("eE")) {
    c.TakeAny("+-");
    if (!c.Digits(1)) return false;
  }
  return c.End();
}

// YAML 1.1 base-60 numbers: [-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\.[0-9_]*)?
bool IsBase60Float(std::string_view s) {
  Cursor c{s};
  c.TakeAny("+-");
  if (!c.Digits(1, 1)) return false;
  while (c.TakeAny("0123456789_")) {
  }
  int groups = 0;
  while (c.Take(':')) {
    // [0-5]?[0-9]: one digit, or two digits of which the first is 0-5.
    if (c.i + 1 < c.s.size() && c.s[c.i] >= '0' && c.s[c.i] <= '5' && c.s[c.i + 1] >= '0' && c.s[c.i + 1] <= '9')
      c.i += 2;
    else if (!c.Digits(1, 1))
      return false;
    ++groups;
  }
  if (groups == 0) return false;
  if (c.Take('.'))
    while (c.TakeAny("0123456789_")) {
    }
  return c.End();
}

std::string FormatFloat(double f) {
  if (std::isnan(f)) return ".nan";
  if (std::isinf(f)) return f > 0 ? ".inf" : "-.inf";
  // The JSON form of an integral value reads back as an integer.
  if (f == std::floor(f) && f >= -9223372036854775808.0 && f < 9223372036854775808.0)
    return std::to_string(static_cast<int64_t>(f));
  if (f == std::floor(f) && f > 0 && f < 18446744073709551616.0) return std::to_string(static_cast<uint64_t>(f));
  // Shortest digits that read back, in Go's shortest 'g' layout: exponent form
  // below 1e-4 and from 1e6 on.
  char buf[64];
  for (int prec = 1; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*e", prec - 1, f);
    if (std::strtod(buf, nullptr) == f) break;
  }
  std::string e(buf);
  size_t epos = e.find('e');
  std::string mant = e.substr(0, epos);
  int exp = std::atoi(e.c_str() + epos + 1);
  bool neg = !mant.empty() && mant[0] == '-';
  if (neg) mant = mant.substr(1);
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  std::string out;
  if (exp < -4 || exp >= 6) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char ebuf[16];
    std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    out += ebuf;
  } else if (exp < 0) {
    out = "0." + std::string(-exp - 1, '0') + digits;
  } else if (static_cast<int>(digits.size()) <= exp + 1) {
    out = digits + std::string(exp + 1 - digits.size(), '0');
  } else {
    out = digits.substr(0, exp + 1) + "." + digits.substr(exp + 1);
  }
  return neg ? "-" + out : out;
}

class Emitter {
 public:
  Emitter() {
    ok_ = yaml_emitter_initialize(&emitter_) != 0;
    if (ok_) {
      yaml_emitter_set_output(&emitter_, &Emitter::Write, this);
      yaml_emitter_set_unicode(&emitter_, 1);
      yaml_emitter_set_indent(&emitter_, 2);
    }
  }
  ~Emitter() { yaml_emitter_delete(&emitter_); }
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  util::Expected<std::string> Document(const JsonValue& value) {
    if (!ok_) return util::Error::New("yaml: не удалось создать генератор YAML");
    yaml_event_t ev;
    if (!yaml_stream_start_event_initialize(&ev, YAML_UTF8_ENCODING) || !Emit(ev)) return Failure();
    if (!yaml_document_start_event_initialize(&ev, nullptr, nullptr, nullptr, 1) || !Emit(ev)) return Failure();
    if (!Node(value)) return Failure();
    if (!yaml_document_end_event_initialize(&ev, 1) || !Emit(ev)) return Failure();
    if (!yaml_stream_end_event_initialize(&ev) || !Emit(ev)) return Failure();
    return out_;
  }

 private:
  static int Write(void* data, unsigned char* buffer, size_t size) {
    static_cast<Emitter*>(data)->out_.append(reinterpret_cast<char*>(buffer), size);
    return 1;
  }

  util::Error Failure() const {
    if (!problem_.empty()) return util::Errorf("yaml: %s", problem_);
    return util::Errorf("yaml: %s", emitter_.problem ? emitter_.problem : "ошибка генерации");
  }

  bool Emit(yaml_event_t& ev) { return yaml_emitter_emit(&emitter_, &ev) != 0; }

  bool Scalar(const std::string& text, yaml_scalar_style_t style) {
    yaml_event_t ev;
    // Initialisation copies the text and refuses what is not UTF-8.
    if (!yaml_scalar_event_initialize(&ev, nullptr, nullptr,
                                      reinterpret_cast<yaml_char_t*>(const_cast<char*>(text.data())),
                                      static_cast<int>(text.size()), 1, 1, style)) {
      problem_ = "текст не в кодировке UTF-8";
      return false;
    }
    return Emit(ev);
  }

  bool String(const std::string& s) {
    yaml_scalar_style_t style = YAML_PLAIN_SCALAR_STYLE;
    if (s.find('\n') != std::string::npos) style = YAML_LITERAL_SCALAR_STYLE;
    else if (YamlNeedsQuotes(s)) style = YAML_DOUBLE_QUOTED_SCALAR_STYLE;
    return Scalar(s, style);
  }

  bool Node(const JsonValue& v) {
    yaml_event_t ev;
    switch (v.kind) {
      case JsonValue::Kind::Null:
        return Scalar("null", YAML_PLAIN_SCALAR_STYLE);
      case JsonValue::Kind::Bool:
        return Scalar(v.b ? "true" : "false", YAML_PLAIN_SCALAR_STYLE);
      case JsonValue::Kind::Int:
        return Scalar(std::to_string(v.i), YAML_PLAIN_SCALAR_STYLE);
      case JsonValue::Kind::Uint:
        return Scalar(std::to_string(v.u), YAML_PLAIN_SCALAR_STYLE);
      case JsonValue::Kind::Float:
        return Scalar(FormatFloat(v.f), YAML_PLAIN_SCALAR_STYLE);
      case JsonValue::Kind::String:
        return String(v.s);
      case JsonValue::Kind::Array:
        if (!yaml_sequence_start_event_initialize(&ev, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE) || !Emit(ev))
          return false;
        for (const auto& item : v.array)
          if (!Node(item)) return false;
        return yaml_sequence_end_event_initialize(&ev) && Emit(ev);
      case JsonValue::Kind::Object: {
        std::vector<const std::pair<std::string, JsonValue>*> members;
        for (const auto& kv : v.object) members.push_back(&kv);
        std::stable_sort(members.begin(), members.end(),
                         [](const auto* a, const auto* b) { return YamlKeyLess(a->first, b->first); });
        if (!yaml_mapping_start_event_initialize(&ev, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE) || !Emit(ev))
          return false;
        for (const auto* kv : members) {
          if (!String(kv->first) || !Node(kv->second)) return false;
        }
        return yaml_mapping_end_event_initialize(&ev) && Emit(ev);
      }
    }
    return false;
  }

  yaml_emitter_t emitter_{};
  bool ok_ = false;
  std::string problem_;
  std::string out_;
};

}  // namespace

bool YamlKeyLess(std::string_view as, std::string_view bs) {
  std::vector<char32_t> a = CodePoints(as), b = CodePoints(bs);
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    bool al = IsLetter(a[i]), bl = IsLetter(b[i]);
    if (al && bl) return a[i] < b[i];
    if (al || bl) return bl;
    // Digit runs compare by value; a run with leading zeros after a nonzero digit
    // counts as one number with what precedes it.
    int64_t an = 0, bn = 0;
    if (a[i] == '0' || b[i] == '0') {
      for (size_t j = i; j-- > 0 && IsDigit(a[j]);) {
        if (a[j] != '0') {
          an = 1;
          bn = 1;
          break;
        }
      }
    }
    size_t ai = i, bi = i;
    for (; ai < a.size() && IsDigit(a[ai]); ++ai) an = an * 10 + static_cast<int64_t>(a[ai] - '0');
    for (; bi < b.size() && IsDigit(b[bi]); ++bi) bn = bn * 10 + static_cast<int64_t>(b[bi] - '0');
    if (an != bn) return an < bn;
    if (ai != bi) return ai < bi;
    return a[i] < b[i];
  }
  return a.size() < b.size();
}

bool YamlNeedsQuotes(std::string_view sv) {
  static const std::set<std::string, std::less<>> kSpecial = {
      "",      "~",     "null",  "Null",  "NULL",  "y",     "Y",     "yes",   "Yes",   "YES",   "true",
      "True",  "TRUE",  "on",    "On",    "ON",    "n",     "N",     "no",    "No",    "NO",    "false",
      "False", "FALSE", "off",   "Off",   "OFF",   ".nan",  ".NaN",  ".NAN",  ".inf",  ".Inf",  ".INF",
      "+.inf", "+.Inf", "+.INF", "-.inf", "-.Inf", "-.INF", "<<"};
  if (kSpecial.count(sv)) return true;
  std::string s(sv);
  char c = s[0];
  if (c == '.') return IsYamlFloat(s);
  if (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-') {
    if (IsTimestamp(s)) return true;
    std::string plain;
    for (char ch : s)
      if (ch != '_') plain += ch;
    if (IsGoInt(plain) || IsYamlFloat(plain)) return true;
  }
  // Base-60 numbers of YAML 1.1 ("1:30") are quoted too.
  return s.find(':') != std::string::npos && IsBase60Float(s);
}

util::Expected<std::string> ToYaml(const JsonValue& value) {
  Emitter e;
  return e.Document(value);
}

}  // namespace apis::kubeadm
