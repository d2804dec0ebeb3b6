// The duration parser against hand-edited text: exact values, refused forms, the
// signed 64-bit range, and a bounded mutation run (meant for the sanitizer build).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "util/reflect.h"

namespace {

// These are the int64 bounds, the whole range of nanoseconds a Duration can hold.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(DurationParse, AcceptedTexts) {
  struct Case {
    const char* text;
    int64_t nanos;
  };
  // As a worked case, "1h2m3.5s" is 3600e9 + 120e9 + 3.5e9 = 3723500000000 ns. Likewise
  // 2562047h47m16.854775807s adds up to 9223372036.854775807 s, which is exactly kMax. Digits past
  // the nanosecond are dropped, so the long fractions give 0 and 1 s.
  const std::vector<Case> cases = {
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      {"0s", 0},
      {"1.s", 1000000000},
      {".5s", 500000000},
      {"1.5h", 5400000000000},
      {"-1.5s", -1500000000},
      {"1h2m3.5s", 3723500000000},
      {"300ms", 300000000},
      {"1us", 1000},
      {"1\u00b5s", 1000},
      {"1\u03bcs", 1000},
      {"7ns", 7},
      {"0.0000000000000000000000001s", 0},
      {"1.0000000000000000000000001s", 1000000000},
      {"9223372036854775807ns", kMax},
      {"-9223372036854775808ns", kMin},
      {"2562047h47m16.854775807s", kMax},
      {"-2562047h47m16.854775808s", kMin},
  };
  for (const Case& c : cases) {
    auto d = util::Duration::Parse(c.text);
    ASSERT_TRUE(d.ok()) << c.text << ": " << d.error().message();
    EXPECT_EQ(d->nanos, c.nanos) << c.text;
  }
}

TEST(DurationParse, RefusedTextsGiveAParseError) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The range is asymmetric: "2562047h47m16.854775808s" is refused here, although with a minus
  // sign it is accepted above as kMin. A bare "1" has no unit and is refused, while a bare "0" is
  // accepted.
  const std::vector<Case> cases = {
      {"", "time: invalid duration \"\""},
      {"-", "time: invalid duration \"-\""},
      {"+", "time: invalid duration \"+\""},
      {".s", "time: invalid duration \".s\""},
      {".", "time: invalid duration \".\""},
      {"s", "time: invalid duration \"s\""},
      {"-s", "time: invalid duration \"-s\""},
      {"1h-2m", "time: unknown unit \"h-\" in duration \"1h-2m\""},
      {"1h+", "time: unknown unit \"h+\" in duration \"1h+\""},
      {"--1s", "time: invalid duration \"--1s\""},
      {" 1s", "time: invalid duration \" 1s\""},
      {"1.2.3s", "time: missing unit in duration \"1.2.3s\""},
      {"1", "time: missing unit in duration \"1\""},
      {"1s ", "time: unknown unit \"s \" in duration \"1s \""},
      {"4x", "time: unknown unit \"x\" in duration \"4x\""},
      {"1e3s", "time: unknown unit \"e\" in duration \"1e3s\""},
      {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
      {"-9223372036854775809ns", "time: invalid duration \"-9223372036854775809ns\""},
      {"99999999999999999999h", "time: invalid duration \"99999999999999999999h\""},
      {"-99999999999999999999h", "time: invalid duration \"-99999999999999999999h\""},
      {"2562048h", "time: invalid duration \"2562048h\""},
      {"2562047h47m16.854775808s", "time: invalid duration \"2562047h47m16.854775808s\""},
      {"5124095h", "time: invalid duration \"5124095h\""},
      {"9223372036s1h", "time: invalid duration \"9223372036s1h\""},
      {"18446744073709551616ns", "time: invalid duration \"18446744073709551616ns\""},
  };
  for (const Case& c : cases) {
    auto d = util::Duration::Parse(c.text);
    ASSERT_FALSE(d.ok()) << c.text << " gave " << d->nanos;
    EXPECT_EQ(d.error().message(), c.message);
  }
}

// The grammar of an accepted text after its sign, and its value computed independently in long double.
const std::regex kComponent("([0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(ns|us|\u00b5s|\u03bcs|ms|s|m|h)");
// kGrammar accepts the whole text after the sign as one or more number-unit pairs, and kComponent
// then pulls out each pair in turn.
const std::regex kGrammar("(?:(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:ns|us|\u00b5s|\u03bcs|ms|s|m|h))+");

long double UnitNanos(const std::string& unit) {
  if (unit == "ns") return 1;
  if (unit == "ms") return 1e6L;
  if (unit == "s") return 1e9L;
  if (unit == "m") return 60e9L;
  if (unit == "h") return 3600e9L;
  // This default covers the three spellings of microseconds, since each other unit returns
  // earlier.
  return 1e3L;  // us, µs, μs
}

// What the oracle says of a text: whether it is well formed, its value, its number of parts.
struct Expectation {
  bool wellFormed = false;
  long double value = 0;
  int parts = 0;
};

Expectation Expect(const std::string& text) {
  Expectation e;
  std::string body = text;
  bool neg = false;
  // Only one sign is stripped, so in "--1s" the body "-1s" fails the grammar and the text is
  // malformed.
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
    neg = body[0] == '-';
    body.erase(0, 1);
  }
  // A bare zero is the only form without a unit that the oracle accepts.
  if (body == "0") {
    e.wellFormed = true;
    return e;
  }
  if (!std::regex_match(body, kGrammar)) return e;
  e.wellFormed = true;
  for (std::sregex_iterator it(body.begin(), body.end(), kComponent), end; it != end; ++it) {
    // Each part adds number times unit, for example ".5s" gives 0.5 × 1e9 = 500000000.
    e.value += std::strtold((*it)[1].str().c_str(), nullptr) * UnitNanos((*it)[2].str());
    ++e.parts;
  }
  if (neg) e.value = -e.value;
  return e;
}

// Checks one text against the oracle; returns a description of a mismatch or "".
std::string Check(const std::string& text) {
  auto got = util::Duration::Parse(text);
  const Expectation want = Expect(text);
  const long double limit = 9223372036854775808.0L;  // 2^63
  if (!want.wellFormed) return got.ok() ? "accepted a malformed text" : "";
  // The tolerance allows for long double rounding and for the parser dropping sub-nanosecond
  // digits in each part. For "1h2m3.5s" it is about 3.7 + 2 × 3 + 1 ≈ 10.7 ns.
  const long double tolerance = std::fabs(want.value) * 1e-12L + 2.0L * want.parts + 1;
  // A value clearly beyond either bound must be refused. Inside the band around a bound, either
  // answer passes.
  if (want.value > limit - 1 + tolerance || want.value < -limit - tolerance) {
    return got.ok() ? "accepted a value out of range" : "";
  }
  // A value clearly inside the range must be accepted.
  if (want.value < limit - 1 - tolerance && want.value > -limit + tolerance) {
    if (!got.ok()) return "refused an in-range text: " + got.error().message();
  }
  if (!got.ok()) return "";  // at the edge of the range either answer is right
  if (std::fabs(static_cast<long double>(got->nanos) - want.value) > tolerance) {
    return "value " + std::to_string(got->nanos);
  }
  // The String() form of any accepted value must parse back to the same nanoseconds.
  auto again = util::Duration::Parse(got->String());
  if (!again.ok() || again->nanos != got->nanos) return "its String() " + got->String() + " does not read back";
  return "";
}

TEST(DurationParse, MutatedTextsAgreeWithTheGrammarAndTheRange) {
  const std::vector<std::string> seeds = {
      "1h2m3.5s", "-99999999999999999999h", "99999999999999999999h", "2562047h47m16.854775807s",
      "-9223372036854775808ns", ".5\u00b5s", "1.2.3s", ".s", "300ms", "0", "1.000000000000000000001h",
      "15m", "-2562047h47m16.854775808s", "9223372036.854775807s"};
  // The dots are repeated so that they are picked more often than any other single character.
  const std::string alphabet = "0123456789.......+-hmsnu\xc2\xb5\xce\xbcx ";
  // The fixed seed makes every run produce the same 30000 texts, so a failure can be reproduced.
  std::mt19937_64 rng(20240611);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  int checked = 0;
  for (int round = 0; round < 30000; ++round) {
    std::string s = seeds[pick(seeds.size())];
    const int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits; ++e) {
      // The position goes up to size(), so inserts may also land at the very end.
      const size_t pos = s.empty() ? 0 : pick(s.size() + 1);
      switch (pick(5)) {
        case 0: s.insert(pos, 1, alphabet[pick(alphabet.size())]); break;
        case 1: if (pos < s.size()) s.erase(pos, 1); break;
        case 2: if (pos < s.size()) s[pos] = alphabet[pick(alphabet.size())]; break;
        // A run of 1 to 25 equal digits pushes numbers past the int64 range.
        case 3: s.insert(pos, std::string(1 + pick(25), static_cast<char>('0' + pick(10)))); break;
        // Appending a whole seed builds texts with several parts, or with a sign in the middle.
        default: s += seeds[pick(seeds.size())]; break;
      }
    }
    const std::string problem = Check(s);
    // ASSERT stops at the first problem and prints the text that caused it.
    ASSERT_EQ(problem, "") << "text \"" << s << "\"";
    ++checked;
  }
  EXPECT_EQ(checked, 30000);
}

TEST(DurationParse, EveryValueReadsBackFromItsText) {
  std::mt19937_64 rng(7);
  // The fixed values cover both int64 bounds and the points where a text changes its unit.
  std::vector<int64_t> values = {0, 1, -1, kMax, kMin, kMin + 1, 999, 1000, 999999999, 1000000000};
  for (int i = 0; i < 20000; ++i) {
    const int shift = static_cast<int>(rng() % 64);
    // The random shift spreads magnitudes over all bit lengths, and the low bit of a third draw
    // picks the sign.
    values.push_back(static_cast<int64_t>(rng() >> shift) * ((rng() & 1) ? 1 : -1));
  }
  for (int64_t v : values) {
    // Every value, including kMin, must survive a trip through String and Parse exactly.
    const std::string text = util::Duration{v}.String();
    auto back = util::Duration::Parse(text);
    ASSERT_TRUE(back.ok()) << text << ": " << back.error().message();
    EXPECT_EQ(back->nanos, v) << text;
  }
}

}  // namespace
