// Address helpers of the cluster record: the host part of a URL and name resolution.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <optional>

#include "clusterconfig/cluster_net.h"
#include "util/format.h"
#include "util/text.h"
#include "validator/validator.h"

namespace clusterconfig {

namespace {

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Expects a character already accepted by IsHexDigit: anything that is not a digit or a lowercase
// a to f is taken as an uppercase hex letter.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Characters a URL host may hold unescaped (RFC 3986 unreserved and sub-delims,
// plus ':', brackets and the quote characters some hosts carry).
bool HostCharAllowed(unsigned char c) {
  // Bytes from 0x80 up pass unchecked, so UTF-8 encoded names are kept as they are.
  if (c >= 0x80 || std::isalnum(c)) return true;
  switch (c) {
    case '-': case '_': case '.': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
    case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
      return true;
    default:
      return false;
  }
}

// Percent-decodes a host; only escapes of bytes >= 0x80 and "%25" are allowed there.
std::optional<std::string> UnescapeHost(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%') {
      // An escape needs two hex digits after the '%', so a '%' in either of the last two
      // positions, as in "a%4", fails the whole host.
      if (i + 2 >= s.size() || !IsHexDigit(s[i + 1]) || !IsHexDigit(s[i + 2])) return std::nullopt;
      // Only the first digit decides: "%C3" decodes to byte 0xC3, any escape of an ASCII byte is
      // refused, and "%25" is the single ASCII escape let through.
      if (HexValue(s[i + 1]) < 8 && s.compare(i, 3, "%25") != 0) return std::nullopt;
      out.push_back(static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
      i += 2;
      continue;
    }
    if (!HostCharAllowed(static_cast<unsigned char>(c))) return std::nullopt;
    out.push_back(c);
  }
  return out;
}

// Every '%' starts a two-digit hex escape.
bool ValidEscapes(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (i + 2 >= s.size() || !IsHexDigit(s[i + 1]) || !IsHexDigit(s[i + 2])) return false;
    i += 2;
  }
  return true;
}

bool ValidOptionalPort(const std::string& port) {
  if (port.empty()) return true;
  // A port part must begin with ':' and hold only digits: ":8443" passes, ":http" fails, and a
  // bare ":" passes as well.
  if (port[0] != ':') return false;
  for (size_t i = 1; i < port.size(); ++i) {
    if (port[i] < '0' || port[i] > '9') return false;
  }
  return true;
}

// The host (with port) of an absolute URL, or nothing when the URL is malformed.
std::optional<std::string> ParseUrlHost(const std::string& raw) {
  // Control characters anywhere, the fragment included, make the URL malformed.
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  }
  std::string rest = raw;
  // The fragment only has to have valid escapes and is then dropped.
  if (const size_t hash = rest.find('#'); hash != std::string::npos) {
    if (!ValidEscapes(rest.substr(hash + 1))) return std::nullopt;
    rest.resize(hash);
  }
  // Scheme: a letter, then letters, digits, '+', '-', '.', up to ':'.
  const size_t colon = rest.find(':');
  bool hasScheme = false;
  // A scheme counts only when the text starts with a letter and every character up to the first
  // ':' is a letter, digit, '+', '-' or '.'.
  if (colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    hasScheme = true;
    for (size_t i = 1; i < colon; ++i) {
      const unsigned char c = static_cast<unsigned char>(rest[i]);
      if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
        hasScheme = false;
        break;
      }
    }
  }
  // A leading ':' means an empty scheme, which is an error rather than a relative reference.
  if (colon == 0) return std::nullopt;  // missing scheme
  if (!hasScheme) return std::string();  // a relative reference has no host
  rest = rest.substr(colon + 1);
  if (const size_t q = rest.find('?'); q != std::string::npos) rest.resize(q);
  // After the scheme, only text starting with "//" has an authority; "mailto:x" thus gives an
  // empty host.
  if (rest.rfind("//", 0) != 0) return std::string();  // opaque: no authority
  std::string authority = rest.substr(2);
  std::string path;
  // The authority ends at the first '/'; what follows is only checked for valid escapes.
  if (const size_t slash = authority.find('/'); slash != std::string::npos) {
    path = authority.substr(slash);
    authority.resize(slash);
  }
  if (!ValidEscapes(path)) return std::nullopt;
  std::string host = authority;
  // The last '@' ends the user part, which may itself hold '@' and ':' from its allowed set and
  // must have valid escapes.
  if (const size_t at = authority.rfind('@'); at != std::string::npos) {
    const std::string user = authority.substr(0, at);
    for (unsigned char c : user) {
      if (!(std::isalnum(c) || c >= 0x80 || std::string_view("-._:~!$&'()*+,;=%@").find(static_cast<char>(c)) !=
                                                std::string_view::npos)) {
        return std::nullopt;
      }
    }
    if (!ValidEscapes(user)) return std::nullopt;
    host = authority.substr(at + 1);
  }
  // A bracketed literal keeps its brackets and may only be followed by an optional port, as in
  // "[::1]:6443".
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.find(']');
    if (close == std::string::npos) return std::nullopt;
    if (!ValidOptionalPort(host.substr(close + 1))) return std::nullopt;
  } else if (const size_t c = host.rfind(':'); c != std::string::npos) {
    if (!ValidOptionalPort(host.substr(c))) return std::nullopt;
  }
  return UnescapeHost(host);
}

}  // namespace

std::string GetHostWithPort(const std::string& text) {
  const std::string raw = text.find("://") == std::string::npos ? "https://" + text : text;
  auto host = ParseUrlHost(raw);
  return host ? *host : std::string();
}

std::string ResolvedAddress::String() const {
  // IPv4 answers use the address type's own text; IPv6 ones are formatted by inet_ntop from the
  // raw bytes.
  if (!v6) return ip.String();
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(AF_INET6, ip.bytes.data(), buf, sizeof(buf));
  return buf;
}

util::Expected<std::vector<ResolvedAddress>> LookupAddresses(const std::string& name) {
  const auto fail = [&](const std::string& cause) {
    return util::Errorf("ошибка разрешения адреса %s :%w", name, util::Error::New(cause));
  };
  if (name.empty()) return fail("пустой адрес");
  if (auto quad = validator::ParseDottedQuad(name, true)) {
    return std::vector<ResolvedAddress>{{validator::IPAddr::FromIPv4(*quad), false}};
  }
  if (validator::IsLegacyIPv4Form(name)) {
    return fail(validator::kLegacyIPv4Message);
  }
  // c_str() would end the name at an embedded NUL and look up a different name, so such text is
  // answered as not found.
  if (name.find('\0') != std::string::npos) return fail("адрес не найден");
  addrinfo hints{};
  // AF_UNSPEC asks for both families; SOCK_STREAM limits the list to one entry per address instead
  // of one per socket type.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* raw = nullptr;
  const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &raw);
  if (rc != 0) return fail(gai_strerror(rc));
  // Owning the list frees it on every return below.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(raw, &freeaddrinfo);
  std::vector<ResolvedAddress> out;
  // Entries keep the resolver's order; families other than IPv4 and IPv6 are skipped, and a list
  // with none of those ends in "адрес не найден".
  for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET) {
      validator::IPv4Bytes b{};
      std::memcpy(b.data(), &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr, b.size());
      out.push_back({validator::IPAddr::FromIPv4(b), false});
    } else if (ai->ai_family == AF_INET6) {
      ResolvedAddress r;
      r.v6 = true;
      std::memcpy(r.ip.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr, r.ip.bytes.size());
      out.push_back(r);
    }
  }
  if (out.empty()) return fail("адрес не найден");
  return out;
}

util::Expected<std::string> GetIP(const std::string& address) {
  auto found = LookupAddresses(address);
  if (!found) return found.error();
  for (const auto& r : *found) {
    // Takes the first IPv4 answer; front() always has an element because LookupAddresses fails on
    // an empty list.
    if (!r.v6) return r.String();
  }
  return found->front().String();
}

util::Expected<std::string> NormalizeIngressVIP(const std::string& text) {
  const std::string vip = util::TrimSpace(text);
  // ValidateIP's own error is kept; only an address it accepts that ParseDottedQuad rejects gets
  // the generic message.
  util::Error err = validator::ValidateIP(vip);
  const auto quad = validator::ParseDottedQuad(vip, true);
  // A port is refused too: it would end up in host names and kube-vip's address pool.
  if (!err && !quad) err = util::Error::New("ошибка, введите корректный адрес кластера");
  if (err) return util::Errorf("validate ingress VIP error: %w", err);
  // quad always holds a value here, because an empty error is left only when ParseDottedQuad
  // succeeded.
  return validator::FormatIPv4(*quad);  // "010.0.0.9" is 10.0.0.9, not the resolver's 8.0.0.9
}

util::Error CheckIngressDomain(const std::string& ingress) {
  // Only a leading "*." is stripped, so "*.apps.example.com" is checked as "apps.example.com".
  const std::string domain = util::HasPrefix(ingress, "*.") ? ingress.substr(2) : ingress;
  if (auto err = validator::ValidateIngress(domain)) return util::Errorf("ошибка проверки ingress, %w", err);
  return {};
}

}  // namespace clusterconfig
