/*
 * Turns an ordered JSON tree into YAML through util::YamlWriter and defines the key order of every
 * mapping. ToYaml opens the writer and lets Node walk the tree: scalars as plain text, lists in
 * order, and mapping members stably sorted by YamlKeyLess. YamlKeyLess decodes both keys with
 * CodePoints and compares them one code point at a time, with digit runs compared by value. A
 * failing writer call stops the walk.
 */
#include "apis/kubeadm/apiyaml.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "util/format.h"
#include "util/yaml_writer.h"

namespace apis::kubeadm {

namespace {

std::vector<char32_t> CodePoints(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length; a byte that fits no pattern, or a sequence cut off by the
    // end, is taken as one code point of its own value.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + len > s.size()) len = 1;
    // 0x7F >> len keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Every code point from 0xAA up counts as a letter here.
bool IsLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0xAA; }
bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

std::string FormatFloat(double f) {
  if (std::isnan(f)) return ".nan";
  if (std::isinf(f)) return f > 0 ? ".inf" : "-.inf";
  // The JSON form of an integral value reads back as an integer.
  if (f == std::floor(f) && f >= -9223372036854775808.0 && f < 9223372036854775808.0)
    return std::to_string(static_cast<int64_t>(f));
  // Only integral values from 2^63 to below 2^64 reach this line, because they no longer fit
  // int64.
  if (f == std::floor(f) && f > 0 && f < 18446744073709551616.0) return std::to_string(static_cast<uint64_t>(f));
  // Shortest digits that read back, in Go's shortest 'g' layout: exponent form
  // below 1e-4 and from 1e6 on.
  char buf[64];
  // Tries 1 to 17 significant digits and keeps the first that parses back to exactly f.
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
  // For example, 1e-05 round-trips at one digit with exp -5 and keeps the exponent form "1e-05";
  // 12.25 gives digits 1225 and exp 1, so the last branch writes "12.25".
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

// Writes a value tree, keys of every mapping in the natural order.
bool Node(util::YamlWriter& w, const nlohmann::ordered_json& v) {
  using T = nlohmann::ordered_json::value_t;
  switch (v.type()) {
    case T::boolean:
      return w.Plain(v.get<bool>() ? "true" : "false");
    case T::number_integer:
      return w.Plain(std::to_string(v.get<int64_t>()));
    case T::number_unsigned:
      return w.Plain(std::to_string(v.get<uint64_t>()));
    case T::number_float:
      return w.Plain(FormatFloat(v.get<double>()));
    case T::string:
      return w.Text(v.get_ref<const std::string&>());
    case T::array:
      if (!w.BeginList()) return false;
      for (const auto& item : v)
        if (!Node(w, item)) return false;
      return w.EndList();
    case T::object: {
      std::vector<nlohmann::ordered_json::const_iterator> members;
      members.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) members.push_back(it);
      // The sort is stable, so keys that compare equal keep the codec's order.
      std::stable_sort(members.begin(), members.end(),
                       [](const auto& a, const auto& b) { return YamlKeyLess(a.key(), b.key()); });
      if (!w.BeginMap()) return false;
      for (const auto& it : members)
        if (!w.Text(it.key()) || !Node(w, it.value())) return false;
      return w.EndMap();
    }
    default:  // null, and binary values, which the codec never writes
      return w.Plain("null");
  }
}

}  // namespace

bool YamlKeyLess(std::string_view as, std::string_view bs) {
  std::vector<char32_t> a = CodePoints(as), b = CodePoints(bs);
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    bool al = IsLetter(a[i]), bl = IsLetter(b[i]);
    if (al && bl) return a[i] < b[i];
    // When exactly one of the two is a letter, the non-letter sorts first.
    if (al || bl) return bl;
    // Digit runs compare by value; a run with leading zeros after a nonzero digit
    // counts as one number with what precedes it.
    int64_t an = 0, bn = 0;
    // A zero at the difference may continue a number that began in the shared prefix. When a
    // nonzero digit comes before it in the same run, both values start at 1. So "x100" against
    // "x19" compares 100 with 19 and "x19" sorts first, where 0 against 9 would reverse them.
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
    // When the values are equal, the shorter digit run sorts first, then the code point at the
    // difference decides.
    if (ai != bi) return ai < bi;
    return a[i] < b[i];
  }
  // When one key is a prefix of the other, the shorter key sorts first.
  return a.size() < b.size();
}

util::Expected<std::string> ToYaml(const nlohmann::ordered_json& value) {
  util::YamlWriter w(util::YamlWriter::Options{});
  // Finish runs even when Begin fails, so the result always comes from Finish.
  if (w.Begin()) Node(w, value);
  return w.Finish();
}

}  // namespace apis::kubeadm
