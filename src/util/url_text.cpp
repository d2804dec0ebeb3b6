/*
 * Splits endpoints into host and port and percent-encodes URL hosts and path segments. Both
 * encoders go through PercentEncode and differ only in the extra characters each leaves as they
 * are.
 */
#include "util/url_text.h"

namespace util {

std::string EndpointHost(std::string_view endpoint) {
  if (!endpoint.empty() && endpoint.front() == '[') {
    // "[::1]:6443" gives "::1"; without a closing bracket the first-colon rule below applies.
    if (size_t close = endpoint.find(']'); close != std::string_view::npos)
      return std::string(endpoint.substr(1, close - 1));
  }
  return std::string(endpoint.substr(0, endpoint.find(':')));
}

std::string EndpointPort(std::string_view endpoint) {
  size_t from = 0;
  if (!endpoint.empty() && endpoint.front() == '[') {
    // Starting the search at the closing bracket skips the colons inside an IPv6 address:
    // "[::1]:6443" gives "6443", and "[::1]" gives "".
    if (size_t close = endpoint.find(']'); close != std::string_view::npos) from = close;
  }
  const size_t colon = endpoint.find(':', from);
  return colon == std::string_view::npos ? std::string() : std::string(endpoint.substr(colon + 1));
}

namespace {

bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool SubDelim(unsigned char c) {
  // The RFC 3986 sub-delimiters, kept by both encoders.
  return std::string_view("!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string PercentEncode(std::string_view s, std::string_view alsoKept) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (Unreserved(c) || SubDelim(c) || (c != 0 && alsoKept.find(static_cast<char>(c)) != std::string_view::npos)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // The high and then the low four bits, in uppercase hex: a space (0x20) becomes %20 and "/"
      // becomes %2F.
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace

std::string EscapeURLHost(std::string_view host) { return PercentEncode(host, ":[]"); }

std::string EscapeURLPathSegment(std::string_view segment) { return PercentEncode(segment, ":@"); }

}  // namespace util
