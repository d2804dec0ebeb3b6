// Endpoints and URL parts as text: the host and port of an endpoint, and the
// percent-encoding of what goes into a URL.
#pragma once

#include <string>
#include <string_view>

namespace util {

// The host of an endpoint "host", "host:port", "[ipv6]" or "[ipv6]:port": the text
// before the first ":", or, for a bracketed address, what the brackets hold.
std::string EndpointHost(std::string_view endpoint);
// The port of such an endpoint: the text after the host's ":", "" when there is none.
std::string EndpointPort(std::string_view endpoint);

// A URL's host (with its port) percent-encoded as RFC 3986 asks: unreserved
// characters, sub-delimiters, ":" and the brackets of an IPv6 literal stay, every
// other byte (also of UTF-8 text) becomes %XX.
std::string EscapeURLHost(std::string_view host);
// One segment of a URL's path, percent-encoded: unreserved characters,
// sub-delimiters, ":" and "@" stay; "/" and every other byte become %XX.
std::string EscapeURLPathSegment(std::string_view segment);

}  // namespace util
