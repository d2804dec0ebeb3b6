/*
 * Parses dotted decimal versions and version constraints built from them. ParseParts is shared by
 * ParseVersion and Constraint::Parse: it strips a leading "v", splits at dots and turns each piece
 * into a number. Constraint::Parse splits its text at "||" and turns each term into one half-open
 * VersionRange. Check then accepts a version that falls inside any of those ranges.
 */
#include "nodeconfig/semver.h"

#include <cctype>

#include "util/format.h"
#include "util/text.h"

namespace nodeconfig {

namespace {

// Parses the numeric parts; `count` gets how many were given.
util::Error ParseParts(const std::string& text, uint64_t parts[3], int& count) {
  std::string s = text;
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.erase(0, 1);
  auto pieces = util::Split(s, ".");
  if (s.empty() || pieces.size() > 3) return util::Errorf("некорректная версия %q", text);
  count = 0;
  for (const auto& p : pieces) {
    // Allowing at most 18 digits keeps n below 10^18, which fits in uint64_t, so the accumulation
    // below cannot wrap.
    if (p.empty() || p.size() > 18) return util::Errorf("некорректная версия %q", text);
    uint64_t n = 0;
    for (char c : p) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return util::Errorf("некорректная версия %q", text);
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    parts[count++] = n;
  }
  return util::Error();
}

}  // namespace

std::string Version::String() const { return util::Sprintf("%d.%d.%d", Major, Minor, Patch); }

util::Expected<Version> ParseVersion(const std::string& text) {
  uint64_t parts[3] = {0, 0, 0};
  int count = 0;
  // Parts not given stay 0, so "5" parses as 5.0.0.
  if (auto err = ParseParts(text, parts, count)) return err;
  return Version{parts[0], parts[1], parts[2]};
}

util::Expected<Constraint> Constraint::Parse(const std::string& text) {
  Constraint c;
  // Every term must parse; the first bad term fails the whole constraint and its error is wrapped.
  for (const auto& rawTerm : util::Split(text, "||")) {
    std::string term = util::TrimSpace(rawTerm);
    bool tilde = false;
    if (!term.empty() && term[0] == '~') {
      tilde = true;
      term = util::TrimSpace(term.substr(1));
    }
    uint64_t parts[3] = {0, 0, 0};
    int count = 0;
    if (auto err = ParseParts(term, parts, count))
      return util::Errorf("некорректное ограничение версии %q: %w", text, err);
    VersionRange r;
    r.Low = Version{parts[0], parts[1], parts[2]};
    // For example, "~5" gives [5.0.0, 6.0.0) and "~5.10.3" gives [5.10.3, 5.11.0).
    if (tilde) {
      // ~A accepts A.x.x; ~A.B and ~A.B.C accept A.B.x from the given patch on.
      r.High = count == 1 ? Version{parts[0] + 1, 0, 0} : Version{parts[0], parts[1] + 1, 0};
    } else if (count == 1) {
      r.High = Version{parts[0] + 1, 0, 0};  // "5" means 5.x.x
    } else if (count == 2) {
      r.High = Version{parts[0], parts[1] + 1, 0};  // "5.10" means 5.10.x
    } else {
      // Three parts give a range of exactly one version: "5.10.3" gives [5.10.3, 5.10.4).
      r.High = Version{parts[0], parts[1], parts[2] + 1};
    }
    c.ranges_.push_back(r);
  }
  return c;
}

// A Constraint with no ranges accepts no version.
bool Constraint::Check(const Version& v) const {
  for (const auto& r : ranges_)
    if (r.Contains(v)) return true;
  return false;
}

}  // namespace nodeconfig
