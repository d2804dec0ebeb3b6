/*
 * Reads and writes IPv4 and IPv6 addresses and CIDR networks. Every address is held as 16 bytes,
 * with IPv4 addresses behind the 12-byte mapped prefix kV4Prefix, so FromIPv4, Is4, String and
 * IPNet::Contains all test or skip that prefix. ParseDottedQuad is the only IPv4 reader; ParseIP,
 * ParseCIDR and ResolverHost build on it. IsLegacyIPv4Form compares it with inet_aton to catch
 * texts the two read differently.
 */
#include "validator/ipaddr.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

#include "util/format.h"

namespace validator {

namespace {

constexpr std::array<uint8_t, 12> kV4Prefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

}  // namespace

std::optional<IPv4Bytes> ParseDottedQuad(std::string_view text, bool leadingZeros) {
  IPv4Bytes out{};
  size_t part = 0;
  size_t i = 0;
  while (true) {
    const size_t start = i;
    unsigned value = 0;
    // Each part takes at most three digits, so a longer run stops here and fails at the next
    // check. For example, "1234.0.0.1" reads 123, then meets '4' where a '.' must follow.
    while (i < text.size() && i - start < 3 && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    const size_t digits = i - start;
    // An empty part ("1..2.3") or a number over 255 ("256") is refused.
    if (digits == 0 || value > 255) return std::nullopt;
    // "0" alone passes; "01" passes only with leadingZeros.
    if (!leadingZeros && digits > 1 && text[start] == '0') return std::nullopt;
    out[part++] = static_cast<uint8_t>(value);
    if (part == 4) break;
    if (i >= text.size() || text[i] != '.') return std::nullopt;
    ++i;
  }
  if (i != text.size()) return std::nullopt;
  return out;
}

std::string FormatIPv4(const IPv4Bytes& a) {
  std::string out;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i) out += '.';
    out += std::to_string(a[i]);
  }
  return out;
}

bool IsLegacyIPv4Form(std::string_view text) {
  const std::string s(text);
  in_addr ignored{};
  // An embedded NUL would cut the C string handed to inet_aton, so such a text is never called
  // legacy. Legacy means inet_aton accepts the text while the dotted-quad reader, even allowing
  // leading zeros, does not: "10.1" has only two parts.
  return s.find('\0') == std::string::npos && inet_aton(s.c_str(), &ignored) != 0 && !ParseDottedQuad(text, true);
}

const char kLegacyIPv4Message[] = "адрес IPv4 должен состоять из четырёх десятичных чисел через точку";

util::Expected<std::string> ResolverHost(std::string_view host) {
  if (auto quad = ParseDottedQuad(host, true)) return FormatIPv4(*quad);
  if (IsLegacyIPv4Form(host)) return util::Error::New(kLegacyIPv4Message);
  return std::string(host);
}

IPAddr IPAddr::FromIPv4(const IPv4Bytes& address) {
  IPAddr ip;
  std::copy(kV4Prefix.begin(), kV4Prefix.end(), ip.bytes.begin());
  std::copy(address.begin(), address.end(), ip.bytes.begin() + 12);
  return ip;
}

bool IPAddr::Is4() const { return std::equal(kV4Prefix.begin(), kV4Prefix.end(), bytes.begin()); }

std::string IPAddr::String() const {
  if (Is4()) return FormatIPv4({bytes[12], bytes[13], bytes[14], bytes[15]});
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(AF_INET6, bytes.data(), buf, sizeof buf);
  return buf;
}

std::optional<IPAddr> ParseIP(std::string_view text) {
  if (auto v4 = ParseDottedQuad(text, false)) return IPAddr::FromIPv4(*v4);
  std::string s(text);
  IPAddr ip;
  if (s.find(':') != std::string::npos && s.find('\0') == std::string::npos &&
      inet_pton(AF_INET6, s.c_str(), ip.bytes.data()) == 1) {
    return ip;
  }
  return std::nullopt;
}

bool IPNet::Contains(const IPAddr& ip) const {
  if (Bits < 0 || IP.Is4() != ip.Is4()) return false;
  // IPv4 prefixes are counted past the 96 prefix bytes' bits: /24 becomes 120 bits over the 16
  // bytes.
  int bits = IP.Is4() ? Bits + 96 : Bits;
  if (bits < 0 || bits > 128) return false;
  for (int i = 0; i < 16; ++i) {
    int take = bits - i * 8;
    if (take <= 0) break;
    // For a partial byte, e.g. 116 bits, byte 14 takes 116 - 112 = 4 bits, giving mask 0xf0.
    uint8_t mask = take >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - take));
    if ((IP.bytes[i] & mask) != (ip.bytes[i] & mask)) return false;
  }
  return true;
}

std::string IPNet::String() const { return IP.String() + "/" + std::to_string(Bits); }

util::Expected<IPNet> ParseCIDR(std::string_view text) {
  auto fail = [&] { return util::Errorf("invalid CIDR address: %s", std::string(text)); };
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return fail();
  auto ip = ParseIP(text.substr(0, slash));
  if (!ip) return fail();
  std::string_view mask = text.substr(slash + 1);
  // Allowing at most eight digits keeps bits within int before the range check.
  if (mask.empty() || mask.size() > 8) return fail();
  int bits = 0;
  for (char c : mask) {
    if (c < '0' || c > '9') return fail();
    bits = bits * 10 + (c - '0');
  }
  // An IPv4-mapped text written as IPv6 counts its prefix in 128 bits.
  bool v4Text = text.substr(0, slash).find(':') == std::string_view::npos;
  if (bits > (v4Text ? 32 : 128)) return fail();
  IPNet net;
  net.IP = *ip;
  // A mapped address with a short prefix masks none of its IPv4 bits.
  net.Bits = v4Text || !ip->Is4() ? bits : std::max(0, bits - 96);
  return net;
}

}  // namespace validator
