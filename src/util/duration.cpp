#include "util/format.h"
#include "util/reflect.h"

#include <cmath>
#include <cstdlib>

namespace util {

namespace {
// Formats v / 10^prec with trailing zeros (and a bare dot) removed.
std::string Fraction(uint64_t v, int prec) {
  std::string digits = std::to_string(v);
  if (static_cast<int>(digits.size()) <= prec) digits = std::string(prec - digits.size() + 1, '0') + digits;
  std::string ip = digits.substr(0, digits.size() - prec), fp = digits.substr(digits.size() - prec);
  while (!fp.empty() && fp.back() == '0') fp.pop_back();
  return fp.empty() ? ip : ip + "." + fp;
}
}  // namespace

std::string Duration::String() const {
  if (nanos == 0) return "0s";
  bool neg = nanos < 0;
  uint64_t u = neg ? static_cast<uint64_t>(-(nanos + 1)) + 1 : static_cast<uint64_t>(nanos);
  std::string out;
  if (u < 1000000000ULL) {
    if (u < 1000ULL) out = std::to_string(u) + "ns";
    else if (u < 1000000ULL) out = Fraction(u, 3) + "µs";
    else out = Fraction(u, 6) + "ms";
  } else {
    uint64_t secs = u / 1000000000ULL, frac = u % 1000000000ULL;
    uint64_t h = secs / 3600, m = (secs / 60) % 60, s = secs % 60;
    std::string sec = Fraction(s * 1000000000ULL + frac, 9) + "s";
    if (h > 0) out = std::to_string(h) + "h" + std::to_string(m) + "m" + sec;
    else if (m > 0) out = std::to_string(m) + "m" + sec;
    else out = sec;
  }
  return neg ? "-" + out : out;
}

Expected<Duration> Duration::Parse(std::string_view text) {
  std::string_view s = text;
  auto invalid = [&]() -> Error { return Errorf("time: invalid duration %q", std::string(text)); };
  if (s.empty()) return invalid();
  bool neg = false;
  if (s[0] == '-' || s[0] == '+') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return Duration{0};
  if (s.empty()) return invalid();
  long double total = 0;
  while (!s.empty()) {
    size_t i = 0;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) ++i;
    if (i == 0) return invalid();
    long double num = std::strtold(std::string(s.substr(0, i)).c_str(), nullptr);
    s.remove_prefix(i);
    size_t j = 0;
    while (j < s.size() && !((s[j] >= '0' && s[j] <= '9') || s[j] == '.')) ++j;
    std::string unit(s.substr(0, j));
    s.remove_prefix(j);
    long double scale;
    if (unit == "ns") scale = 1;
    else if (unit == "us" || unit == "µs" || unit == "μs") scale = 1e3;
    else if (unit == "ms") scale = 1e6;
    else if (unit == "s") scale = 1e9;
    else if (unit == "m") scale = 60e9;
    else if (unit == "h") scale = 3600e9;
    else return invalid();
    total += num * scale;
  }
  auto n = static_cast<int64_t>(std::llround(static_cast<double>(total)));
  return Duration{neg ? -n : n};
}

}  // namespace util
