/*
 * Checks single pieces of installer input and returns an empty util::Error on success, or one that
 * carries the user-facing message. Host and cluster names go through MatchesLabels, a label
 * scanner that accepts the same strings as the regular expressions the header publishes. Ports and
 * unsigned numbers are read digit by digit against explicit bounds. URL checks go through ParseURL
 * and ParseRequestURI, and the control-plane checks compare counts and addresses that the caller
 * supplies. No function keeps state, so the calls may come in any order.
 */
#include "validator/validator.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "util/format.h"
#include "util/text.h"
#include "validator/url.h"

namespace validator {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsAlnumAny(char c) { return IsDigit(c) || IsLower(c) || (c >= 'A' && c <= 'Z'); }
bool IsAlnumLower(char c) { return IsDigit(c) || IsLower(c); }

// Dot-separated labels, each of `edge` characters at both ends and `edge` or "-" inside.
// Same language as kHostNameRegexp (edge = any letter or digit) and
// kClusterNameRegexp (edge = lower-case letter or digit).
bool MatchesLabels(std::string_view s, bool (*edge)(char)) {
  // An empty whole string is rejected here. An empty label is caught below, so a leading dot, a
  // trailing dot and ".." all fail.
  if (s.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view label = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    // A one-character label is both front and back, so "a" passes. In "a-.b", the first label ends
    // in '-' and fails.
    if (label.empty() || !edge(label.front()) || !edge(label.back())) return false;
    for (char c : label) {
      if (!edge(c) && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// 1 to `maxDigits` decimal digits with a value up to `max`.
bool DecimalUpTo(std::string_view s, size_t maxDigits, unsigned max) {
  // The digit limit keeps v from overflowing: with maxDigits 5, v stays at or below 99999. For
  // example, "65536" parses to 65536, which is above 65535 and fails.
  if (s.empty() || s.size() > maxDigits) return false;
  unsigned v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v <= max;
}

}  // namespace

bool IsHostName(std::string_view s) { return MatchesLabels(s, IsAlnumAny); }

util::Error ValidateClusterName(const std::string& name) {
  if (MatchesLabels(util::TrimSpace(name), IsAlnumLower)) return {};
  return util::Errorf("поле clusterName должно соответствовать регулярному выражению %#q",
                      kClusterNameRegexp);
}

util::Error ValidateNodeAddress(const std::string& address) {
  if (IsHostName(util::TrimSpace(address))) return {};
  return util::Error::New("ошибка, введите корректный адрес узла");
}

util::Error ValidateSSHUser(const std::string& user) {
  // The first character must be a lower-case letter, so an empty name or one that starts with a
  // digit, such as "1u", fails.
  bool ok = !user.empty() && IsLower(user[0]);
  for (size_t i = 1; ok && i < user.size(); ++i) {
    char c = user[i];
    ok = IsLower(c) || IsDigit(c) || c == '-' || c == '.' || c == '_';
  }
  if (ok) return {};
  return util::Error::New("ошибка, введите корректное имя пользователя");
}

util::Error ValidateIP(const std::string& ip) {
  std::string s = util::TrimSpace(ip);
  std::string_view addr = s;
  bool ok = true;
  if (size_t colon = addr.find(':'); colon != std::string_view::npos) {
    ok = DecimalUpTo(addr.substr(colon + 1), 5, 65535);
    addr = addr.substr(0, colon);
  }
  if (ok && ParseDottedQuad(addr, true)) return {};
  return util::Error::New("ошибка, введите корректный адрес кластера");
}

util::Error ValidateIPv4CIDR(const std::string& cidr) {
  auto net = ParseCIDR(cidr);
  if (net) return {};
  return util::Errorf("ошибка парсинга %s :%w", cidr, net.error());
}

util::Error ValidateUInt(const std::string& number) {
  // Twenty digits is the length of UINT64_MAX, so longer text is refused before any arithmetic.
  bool ok = !number.empty() && number.size() <= 20;
  unsigned long long v = 0;
  for (size_t i = 0; ok && i < number.size(); ++i) {
    char c = number[i];
    if (!IsDigit(c)) {
      ok = false;
      break;
    }
    unsigned d = static_cast<unsigned>(c - '0');
    // This tests for overflow before the multiply. At the last digit of "18446744073709551616", v
    // is 1844674407370955161 and (UINT64_MAX - 6) / 10 is 1844674407370955160, so the text fails.
    // With a final 5, the text passes.
    if (v > (UINT64_MAX - d) / 10) ok = false;
    v = v * 10 + d;
  }
  if (ok) return {};
  return util::Error::New("invalid number");
}

util::Error ValidatePath(const std::string& path) {
  struct stat st;
  // A path with an embedded NUL can't reach stat intact, so it counts as missing. Any stat failure
  // other than ENOENT, such as EACCES, lets the path pass.
  bool missing = path.find('\0') != std::string::npos;
  if (!missing && ::stat(path.c_str(), &st) != 0) missing = errno == ENOENT;
  if (!missing) return {};
  return util::Error::New("ошибка, введите корретный путь");
}

util::Error ValidateURL(const std::string& url) {
  auto parsed = ParseRequestURI(url);
  if (parsed) return {};
  return util::Errorf("oшибка, строка не попадает под правила формирования URL: %w", parsed.error());
}

util::Error ValidateURLWithoutProto(const std::string& url) {
  if (url.find("http://") != std::string::npos) return ValidateURL(url);
  return ValidateURL("http://" + url);
}

util::Error ValidateIngress(const std::string& ingress) {
  // The empty case returns first because ingress[0] is read below.
  if (ingress.empty()) return util::Error::New("пустая строка не является допустимым адресом ingress");
  bool ok = ParseURL(ingress).ok() && ingress[0] != '.' && ingress.find('/') == std::string::npos &&
            ingress.find(':') == std::string::npos && ingress.find("..") == std::string::npos;
  // A single wildcard, as in "*.apps.example", passes, and two or more fail.
  size_t stars = 0;
  for (char c : ingress) stars += c == '*';
  if (ok && stars < 2) return {};
  return util::Errorf("строка %s не является допустимым адресом ingress", ingress);
}

util::Error ValidateRemoteHostName(const std::string& address) {
  // Text without "://" is read as an https URL, so "reg:5000" yields the host "reg".
  std::string text = address.find("://") == std::string::npos ? "https://" + address : address;
  auto url = ParseURL(text);
  if (!url) return util::Errorf("ошибка парсинга %s :%w", text, url.error());
  // Hostname drops the port and the IPv6 brackets, so "[::1]" is checked as "::1" and fails.
  if (IsHostName(url->Hostname())) return {};
  return util::Errorf("некорректный хост %s", text);
}

util::Error ValidateLenMasterNodesByHAType(unsigned haType, size_t masters) {
  switch (haType) {
    case ControlPlaneHATypeSingleNode:
      if (masters == CountMasterNodesForSingleNode) return {};
      return util::Error::New("в конфигурации SingleNode должен быть только один Master-узел");
    case ControlPlaneHATypeHighlyAvailable:
      if (masters == CountMasterNodesForHighlyAvailable) return {};
      return util::Error::New("в конфигурации HighlyAvailable должно быть ровно три Master-узла");
    // Any other value, 0 included, counts as unset.
    default:
      return util::Error::New("не задана конфигурация ControlPlane");
  }
}

util::Error ValidateBootstrapNodesCount(const std::vector<bool>& bootstrapMarks) {
  size_t count = 0;
  for (bool b : bootstrapMarks) count += b;
  // Zero marks and two or more marks both fail.
  if (count == 1) return {};
  return util::Error::New(
      "некорретные параметры узлов ControlPlane, должен быть только один узел bootstrap");
}

util::Error ValidateControlPlaneEndpoint(const IPAddr& vip, const std::vector<IPNet>& nodeNetworks) {
  for (const auto& net : nodeNetworks) {
    if (net.IP == vip) {
      return util::Errorf("адрес API VIP %s не может совпадать с адресом узла", vip.String());
    }
  }
  return {};
}

util::Error ValidateIPBelongsToNodesCIDR(const std::vector<IPNet>& nodeNetworks, const IPAddr& vip) {
  for (const auto& net : nodeNetworks) {
    // The VIP must fall inside each listed network. One network that misses it fails the check,
    // and an empty list passes.
    if (!net.Contains(vip)) {
      return util::Errorf("адрес API VIP %s не может быть назначен на узел", vip.String());
    }
  }
  return {};
}

}  // namespace validator
