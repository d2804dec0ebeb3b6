/*
 * Parses version strings leniently and orders them by semantic-version precedence. Parsing trims
 * spaces and strips a leading "v". It then splits off build metadata after the first '+' and a
 * pre-release after the first '-'. A short core such as "1.2" is padded to "1.2.0", and leading
 * zeros are dropped from core numbers. Compare orders by the three numbers, then the pre-release
 * identifiers, and ignores Build.
 */
#include "apis/kubeadm/version.h"

#include "util/format.h"
#include "util/text.h"

namespace apis::kubeadm {

namespace {

// An empty string is not counted as numeric, so an empty identifier never takes the numeric
// branches.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Accepts only non-empty ASCII letters, digits and '-'.
bool ValidIdentifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  return true;
}

// The 19-digit cap keeps stoull within uint64. The largest 19-digit value,
// 9,999,999,999,999,999,999, is below 18,446,744,073,709,551,615.
util::Expected<uint64_t> Number(std::string_view part, const char* what, std::string_view text) {
  if (!AllDigits(part) || part.size() > 19 || (part.size() > 1 && part[0] == '0'))
    return util::Errorf("некорректная версия %q: %s номер %q", std::string(text), what, std::string(part));
  return std::stoull(std::string(part));
}

}  // namespace

// Returns -1, 0 or 1. Build metadata takes no part, so "1.0.0+a" equals "1.0.0+b".
int Version::Compare(const Version& o) const {
  if (Major != o.Major) return Major < o.Major ? -1 : 1;
  if (Minor != o.Minor) return Minor < o.Minor ? -1 : 1;
  if (Patch != o.Patch) return Patch < o.Patch ? -1 : 1;
  // A release ranks above any pre-release of the same core. For example, 1.2.3 > 1.2.3-rc.1.
  if (Pre.empty() || o.Pre.empty()) return Pre.empty() == o.Pre.empty() ? 0 : (Pre.empty() ? 1 : -1);
  for (size_t i = 0; i < Pre.size() && i < o.Pre.size(); ++i) {
    const std::string &a = Pre[i], &b = o.Pre[i];
    if (a == b) continue;
    bool an = AllDigits(a), bn = AllDigits(b);
    if (an && bn) {
      // Numeric identifiers have no leading zeros, so the shorter one is smaller. For example, "9"
      // < "10", where a plain string compare would give the opposite.
      if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
      return a < b ? -1 : 1;
    }
    // A numeric identifier ranks below an alphanumeric one. For example, "1" < "alpha".
    if (an != bn) return an ? -1 : 1;
    return a < b ? -1 : 1;
  }
  // When one list is a prefix of the other, the longer one ranks higher. For example, alpha <
  // alpha.1.
  if (Pre.size() == o.Pre.size()) return 0;
  return Pre.size() < o.Pre.size() ? -1 : 1;
}

util::Expected<Version> ParseTolerantVersion(std::string_view input) {
  std::string s = util::TrimSpace(input);
  if (util::HasPrefix(s, "v")) s = s.substr(1);
  std::string build, pre;
  bool hasPre = false;
  // Build is cut off before the pre-release so a '-' inside metadata stays in the build. For
  // example, "1.2.3-rc+b-1" gives build "b-1". Dots become '-' so dotted metadata passes
  // ValidIdentifier, while "1.2.3+" is rejected because its build is empty.
  if (size_t plus = s.find('+'); plus != std::string::npos) {
    build = s.substr(plus + 1);
    s = s.substr(0, plus);
    if (!ValidIdentifier(util::ReplaceAll(build, ".", "-")))
      return util::Errorf("некорректная версия %q: метаданные сборки", std::string(input));
  }
  // Only the first '-' splits, so "1.2.3-rc-1" keeps the pre-release "rc-1".
  if (size_t dash = s.find('-'); dash != std::string::npos) {
    hasPre = true;
    pre = s.substr(dash + 1);
    s = s.substr(0, dash);
  }
  std::vector<std::string> parts = util::Split(s, ".");
  if (parts.size() > 3) return util::Errorf("некорректная версия %q", std::string(input));
  // Padding is allowed only for plain versions. "1.2" becomes 1.2.0, but "1.2-rc" is an error.
  if (parts.size() < 3 && (hasPre || !build.empty()))
    return util::Errorf("некорректная версия %q: короткая версия с pre-release или метаданными", std::string(input));
  for (auto& p : parts) {
    // Leading zeros in core parts are tolerated here, so "01" becomes "1" and "000" becomes "0".
    if (p.size() > 1 && AllDigits(p)) {
      size_t nz = p.find_first_not_of('0');
      p = nz == std::string::npos ? "0" : p.substr(nz);
    }
  }
  while (parts.size() < 3) parts.push_back("0");
  Version v;
  const char* names[] = {"старший", "младший", "патч"};
  uint64_t* fields[] = {&v.Major, &v.Minor, &v.Patch};
  for (int i = 0; i < 3; ++i) {
    auto n = Number(parts[i], names[i], input);
    if (!n) return n.error();
    *fields[i] = *n;
  }
  if (hasPre) {
    for (const auto& id : util::Split(pre, ".")) {
      // Unlike the core, pre-release numbers keep strict rules. "1.2.3-rc.01" is rejected.
      if (!ValidIdentifier(id) || (AllDigits(id) && id.size() > 1 && id[0] == '0'))
        return util::Errorf("некорректная версия %q: pre-release %q", std::string(input), id);
      v.Pre.push_back(id);
    }
  }
  // Build is kept on the Version but Compare ignores it.
  v.Build = build;
  return v;
}

}  // namespace apis::kubeadm
