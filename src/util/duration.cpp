/*
 * Formats and parses Duration's signed nanosecond count in Go's notation. String picks ns, µs or
 * ms below a second and an h/m/s form above. Parse reads a sign, then number-unit pairs, summing
 * magnitudes up to 2^63 and applying the sign at the end.
 */
#include "util/format.h"
#include "util/reflect.h"

#include <limits>

namespace util {

namespace {
// Formats v / 10^prec with trailing zeros (and a bare dot) removed.
std::string Fraction(uint64_t v, int prec) {
  // Left-pads short inputs so an integer digit remains: v=5, prec=3 gives "0005", split into "0"
  // and "005", printed "0.005".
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
  // Negating via nanos+1 avoids overflow for INT64_MIN, whose magnitude 2^63 fits only unsigned.
  uint64_t u = neg ? static_cast<uint64_t>(-(nanos + 1)) + 1 : static_cast<uint64_t>(nanos);
  std::string out;
  if (u < 1000000000ULL) {
    // 1500 ns is below a millisecond, so Fraction(1500, 3) gives "1.5µs".
    if (u < 1000ULL) out = std::to_string(u) + "ns";
    else if (u < 1000000ULL) out = Fraction(u, 3) + "µs";
    else out = Fraction(u, 6) + "ms";
  } else {
    uint64_t secs = u / 1000000000ULL, frac = u % 1000000000ULL;
    // 90 s gives h=0, m=1, s=30, printed "1m30s"; hours are never split into days.
    uint64_t h = secs / 3600, m = (secs / 60) % 60, s = secs % 60;
    std::string sec = Fraction(s * 1000000000ULL + frac, 9) + "s";
    if (h > 0) out = std::to_string(h) + "h" + std::to_string(m) + "m" + sec;
    else if (m > 0) out = std::to_string(m) + "m" + sec;
    else out = sec;
  }
  return neg ? "-" + out : out;
}

namespace {

// Magnitudes may reach this bound so that exactly -2^63 can still be returned under a minus sign.
constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;  // |INT64_MIN|

struct Unit {
  std::string_view name;
  uint64_t nanos;
};
// Names are unique, so the lookup matches at most one; "us" and both micro spellings all mean 1000
// ns.
constexpr Unit kUnits[] = {{"ns", 1},
                           {"us", 1000},
                           {"\u00b5s", 1000},  // micro sign
                           {"\u03bcs", 1000},  // Greek mu
                           {"ms", 1000000},
                           {"s", 1000000000},
                           {"m", 60000000000},
                           {"h", 3600000000000}};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Consumes leading digits into v; false when the value exceeds 2^63.
bool LeadingInt(std::string_view& s, uint64_t& v) {
  v = 0;
  size_t i = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    // Checking before multiplying keeps v*10 inside uint64; the second check caps the value at
    // 2^63.
    if (v > kMaxMagnitude / 10) return false;
    v = v * 10 + static_cast<uint64_t>(s[i] - '0');
    if (v > kMaxMagnitude) return false;
  }
  s.remove_prefix(i);
  return true;
}

// Consumes the digits of a fraction; digits beyond what fits are read but dropped.
void LeadingFraction(std::string_view& s, uint64_t& f, double& scale) {
  f = 0;
  scale = 1;
  bool overflow = false;
  size_t i = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    if (overflow) continue;
    // Once f would leave the range, later digits are still consumed so the unit scan starts after
    // them, but they add no precision.
    if (f > (kMaxMagnitude - 1) / 10) {
      overflow = true;
      continue;
    }
    const uint64_t next = f * 10 + static_cast<uint64_t>(s[i] - '0');
    if (next > kMaxMagnitude) {
      overflow = true;
      continue;
    }
    f = next;
    scale *= 10;
  }
  s.remove_prefix(i);
}

}  // namespace

// The grammar and limits of Go's time.ParseDuration: [-+]?([0-9]*(\.[0-9]*)?[a-z]+)+,
// each number with at least one digit, the total within the signed 64-bit range.
Expected<Duration> Duration::Parse(std::string_view text) {
  std::string_view s = text;
  const auto invalid = [&]() -> Error { return Errorf("time: invalid duration %q", std::string(text)); };
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // A bare "0", signed or not, is the only number accepted without a unit.
  if (s == "0") return Duration{0};
  if (s.empty()) return invalid();
  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || IsDigit(s[0]))) return invalid();
    const size_t before = s.size();
    uint64_t v = 0;
    if (!LeadingInt(s, v)) return invalid();
    const bool pre = s.size() != before;
    bool post = false;
    uint64_t f = 0;
    double scale = 1;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      const size_t fracStart = s.size();
      LeadingFraction(s, f, scale);
      post = s.size() != fracStart;
    }
    // A number needs a digit before or after the dot: "." alone is refused, while ".5s" and "5.s"
    // pass.
    if (!pre && !post) return invalid();
    size_t i = 0;
    while (i < s.size() && s[i] != '.' && !IsDigit(s[i])) ++i;
    if (i == 0) return Errorf("time: missing unit in duration %q", std::string(text));
    const std::string_view name = s.substr(0, i);
    s.remove_prefix(i);
    const Unit* unit = nullptr;
    for (const Unit& u : kUnits) {
      if (u.name == name) unit = &u;
    }
    if (!unit) return Errorf("time: unknown unit %q in duration %q", std::string(name), std::string(text));
    // Rejects a count whose product with the unit would exceed 2^63.
    if (v > kMaxMagnitude / unit->nanos) return invalid();
    v *= unit->nanos;
    if (f > 0) {
      // The fraction is below one unit, so this adds less than unit->nanos.
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit->nanos) / scale));
      if (v > kMaxMagnitude) return invalid();
    }
    if (v > kMaxMagnitude - total) return invalid();
    total += v;
  }
  if (neg) {
    // -2^63 is representable; anything smaller was refused above.
    return Duration{total == kMaxMagnitude ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(total)};
  }
  // Without a minus sign 2^63 itself does not fit, so the positive bound is one lower.
  if (total > kMaxMagnitude - 1) return invalid();
  return Duration{static_cast<int64_t>(total)};
}

}  // namespace util
