#include "apis/kubeadm/apiyaml.h"

#include <yaml.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "util/format.h"
#include "util/yaml_quote.h"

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

util::Expected<std::string> ToYaml(const JsonValue& value) {
  Emitter e;
  return e.Document(value);
}

}  // namespace apis::kubeadm
