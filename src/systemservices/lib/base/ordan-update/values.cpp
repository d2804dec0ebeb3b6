#include <cctype>
#include <string_view>

#include "systemservices/lib/generators.h"
#include "systemservices/lib/values_yaml.h"
#include "util/format.h"

namespace systemservices::lib::base::ordan_update {

namespace {

// "scheme://" at the start: a letter, then letters, digits, '+', '-' or '.'.
bool HasScheme(std::string_view s) {
  const size_t sep = s.find("://");
  if (sep == std::string_view::npos || sep == 0 || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (size_t i = 1; i < sep; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool DigitsOnly(std::string_view s) { return s.find_first_not_of("0123456789") == std::string_view::npos; }

// Characters a host name may carry unescaped (unreserved, sub-delimiters, and the
// few more URL readers accept there); bytes from 0x80 on belong to UTF-8 names.
bool HostChar(unsigned char c) {
  return c >= 0x80 || std::isalnum(c) || std::string_view("-._~!$&'()*+,;=:[]<>\"").find(static_cast<char>(c)) !=
                                             std::string_view::npos;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The host name of `registry` read as a URL ("https://" put in front when it has no
// scheme), without user information, port or brackets. Path, query and fragment
// are not read.
util::Expected<std::string> RegistryHostName(const std::string& registry) {
  const std::string url = HasScheme(registry) ? registry : "https://" + registry;
  const auto fail = [&](const std::string& why) { return util::Errorf("parse %q: %s", url, why); };
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) return fail("invalid control character in URL");
  }
  const size_t start = url.find("://") + 3;
  std::string host = url.substr(start, url.find_first_of("/?#", start) - start);
  if (const size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);

  std::string name;
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.find(']');
    if (close == std::string::npos) return fail("missing ']' in host");
    const std::string port = host.substr(close + 1);
    if (!port.empty() && (port[0] != ':' || !DigitsOnly(port.substr(1)))) {
      return fail(util::Sprintf("invalid port %q after host", port));
    }
    name = host.substr(1, close - 1);
  } else {
    const size_t colon = host.rfind(':');
    if (colon != std::string::npos && !DigitsOnly(host.substr(colon + 1))) {
      return fail(util::Sprintf("invalid port %q after host", host.substr(colon)));
    }
    name = host.substr(0, colon);
  }

  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '%') {
      // Only escapes of non-ASCII bytes and of '%' itself may stand in a host.
      const int hi = i + 2 < name.size() ? Hex(name[i + 1]) : -1;
      const int lo = hi >= 0 ? Hex(name[i + 2]) : -1;
      if (lo < 0 || (hi < 8 && name.compare(i, 3, "%25") != 0)) {
        return fail(util::Sprintf("invalid URL escape %q", name.substr(i, 3)));
      }
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
      continue;
    }
    if (!HostChar(c)) return fail(util::Sprintf("invalid character %q in host name", std::string(1, name[i])));
    out.push_back(name[i]);
  }
  return out;
}

}  // namespace

util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p) {
  if (!p) return util::Error::New("invalid params");
  const std::string registry = p->GetSystemRegistry();
  auto host = RegistryHostName(registry);
  if (!host) return util::Errorf("failed to parse registry URL %s : %w", registry, host.error());
  const Value doc = Value::Map({
      {"ordan", Value::Map({
                    {"registry", Value::Text(*host)},
                    {"insecure", Value::Bool(!p->IsDefaultRepo())},
                })},
  });
  return EncodeValues(doc);
}

}  // namespace systemservices::lib::base::ordan_update
