/*
 * Converts between the whole-second Time and RFC 3339 text: FromTimePoint truncates a clock
 * reading, RFC3339 prints it in UTC with a "Z" suffix, and Parse walks the text field by field
 * with two cursor helpers, folds any numeric offset into UTC and rejects trailing text.
 */
#include "apis/meta/meta.h"

#include <cstdio>

#include "util/format.h"

namespace apis::meta {

using namespace std::chrono;

// floor, not a cast, so a reading before the epoch moves to the earlier second; 12:00:00.9 becomes
// 12:00:00.
Time Time::FromTimePoint(system_clock::time_point tp) {
  return Time{floor<seconds>(tp)};
}

std::string Time::RFC3339() const {
  if (!value) return "";
  const sys_days day = floor<days>(*value);
  const year_month_day ymd(day);
  // The time of day is the distance from midnight of the same UTC day, so it never exceeds
  // 23:59:59.
  const hh_mm_ss<seconds> hms(*value - day);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return buf;
}

namespace {

// Reads exactly n digits at pos.
bool Digits(std::string_view s, size_t& pos, size_t n, int& out) {
  // The length is checked before any digit is read, and a bad digit returns before pos += n, so a
  // failed read leaves the cursor unchanged.
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += n;
  out = v;
  return true;
}

bool Expect(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

util::Expected<Time> Time::Parse(std::string_view text) {
  auto bad = [&] { return util::Errorf("некорректное время %q: ожидается формат RFC 3339", text); };
  size_t pos = 0;
  int Y, M, D, h, m, s;
  if (!Digits(text, pos, 4, Y) || !Expect(text, pos, '-') || !Digits(text, pos, 2, M) || !Expect(text, pos, '-') ||
      !Digits(text, pos, 2, D))
    return bad();
  if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't')) return bad();
  ++pos;
  if (!Digits(text, pos, 2, h) || !Expect(text, pos, ':') || !Digits(text, pos, 2, m) || !Expect(text, pos, ':') ||
      !Digits(text, pos, 2, s))
    return bad();
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    // A dot must be followed by at least one digit; the digits are skipped, not kept.
    if (pos == start) return bad();
  }
  int offset = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int oh, om;
    if (!Digits(text, pos, 2, oh) || !Expect(text, pos, ':') || !Digits(text, pos, 2, om) || oh > 23 || om > 59)
      return bad();
    // Example: "+03:00" gives 10800 and "-01:30" gives -5400.
    offset = sign * (oh * 3600 + om * 60);
  } else {
    return bad();
  }
  if (pos != text.size()) return bad();
  const year_month_day ymd{year(Y), month(static_cast<unsigned>(M)), day(static_cast<unsigned>(D))};
  // ok() rejects dates such as February 30; a seconds value of 60 passes and lands on the next
  // minute's :00.
  if (!ymd.ok() || h > 23 || m > 59 || s > 60) return bad();
  // Subtracting the offset yields UTC: 2024-03-01T10:00:00+03:00 becomes 07:00:00Z.
  sys_seconds t = sys_days(ymd) + hours(h) + minutes(m) + seconds(s) - seconds(offset);
  return Time{t};
}

}  // namespace apis::meta
