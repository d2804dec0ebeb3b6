// URL parsing with the rules of the validators: a URL reference (Parse) or an
// absolute URL/absolute path as in an HTTP request line (ParseRequestURI).
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace validator {

struct URL {
  std::string Scheme;    // lower-cased
  std::string Opaque;    // rootless part after "scheme:" ("mailto:x" -> "x")
  std::string UserInfo;  // raw text before "@" in the authority
  std::string Host;      // host or host:port, unescaped; brackets of IPv6 kept
  std::string Path;      // unescaped path
  std::string RawQuery;
  std::string Fragment;

  // Host without port; brackets of an IPv6 literal removed.
  std::string Hostname() const;
  // Port after the host, or "".
  std::string Port() const;
};

// Parses a URL reference (a fragment after "#" allowed). Errors read
// `parse "<text>": <reason>`.
util::Expected<URL> ParseURL(std::string_view text);
// Parses an absolute URL or an absolute path; no fragment.
util::Expected<URL> ParseRequestURI(std::string_view text);

}  // namespace validator
