/*
 * Parses URL text into scheme, opaque part, user info, host, path, raw query and fragment.
 * ParseURL cuts off the fragment first, and ParseRequestURI does not. Both call ParseNoFragment,
 * which takes the text apart in a fixed order: control bytes, scheme, query, opaque or relative
 * form, authority, then path. Unescape decodes %XX sequences, with stricter rules inside a host.
 * Reasons travel back through a string pointer and become "parse <text>: <reason>" errors, and
 * URL::Hostname and URL::Port split the stored host again.
 */
#include "validator/url.h"

#include <optional>

#include "util/format.h"

namespace validator {

namespace {

enum class Mode { kPath, kHost, kZone, kFragment };

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only called on bytes IsHex accepted, so anything reaching the last line is an upper-case letter.
int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether a byte must be escaped in a host (only those the host form allows pass).
bool ShouldEscapeInHost(char c) {
  // The allowed set includes the brackets and colon of an IPv6 literal with a port, plus
  // sub-delimiters. A space, '{' or '|' is refused.
  if (IsAlnum(c)) return false;
  switch (c) {
    case '-': case '_': case '.': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
    case ',': case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
      return false;
    default:
      return true;
  }
}

// Decodes %XX sequences; sets `err` on a malformed one or a byte a host may not hold.
std::string Unescape(std::string_view s, Mode mode, std::string* err) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '%') {
      // A '%' without two hex digits after it fails. The error shows up to three bytes from it,
      // e.g. "%4" at the end of the text.
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        std::string bad(s.substr(i, 3));
        *err = util::Sprintf("invalid URL escape %q", bad);
        return "";
      }
      // In a host, an escape below %80 is refused unless it is %25. So "%41" fails, while "%C3%A9"
      // decodes to two UTF-8 bytes.
      if (mode == Mode::kHost && Unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25") {
        *err = util::Sprintf("invalid URL escape %q", std::string(s.substr(i, 3)));
        return "";
      }
      out.push_back(static_cast<char>(Unhex(s[i + 1]) * 16 + Unhex(s[i + 2])));
      i += 3;
      continue;
    }
    // Only ASCII bytes are checked against the host set; non-ASCII bytes pass unescaped.
    if ((mode == Mode::kHost || mode == Mode::kZone) && static_cast<unsigned char>(c) < 0x80 &&
        ShouldEscapeInHost(c)) {
      *err = util::Sprintf("invalid character %q in host name", std::string(1, c));
      return "";
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  // ":" followed by no digits also counts as a valid, empty port.
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string ParseHost(std::string_view host, std::string* err) {
  if (!host.empty() && host[0] == '[') {
    // The last ']' ends an IPv6 literal, and only nothing or ":digits" may follow it, so "[::1]x"
    // fails.
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) {
      *err = "missing ']' in host";
      return "";
    }
    std::string_view colonPort = host.substr(close + 1);
    if (!ValidOptionalPort(colonPort)) {
      *err = util::Sprintf("invalid port %q after host", std::string(colonPort));
      return "";
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view colonPort = host.substr(colon);
    if (!ValidOptionalPort(colonPort)) {
      *err = util::Sprintf("invalid port %q after host", std::string(colonPort));
      return "";
    }
  }
  // Any port stays in the returned host; Hostname and Port split it off later.
  return Unescape(host, Mode::kHost, err);
}

bool ValidUserinfo(std::string_view s) {
  for (char c : s) {
    if (IsAlnum(c)) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
      case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        continue;
      default:
        // Non-ASCII bytes are allowed; any ASCII byte outside the set, such as a space or '<', is
        // not.
        if (static_cast<unsigned char>(c) < 0x80) return false;
    }
  }
  return true;
}

// Splits a leading scheme. Returns false with `err` set for ":..." (no scheme name).
bool GetScheme(std::string_view raw, std::string* scheme, std::string_view* rest, std::string* err) {
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    // A scheme starts with a letter and continues with letters, digits, '+', '-' or '.'; e.g.
    // "svn+ssh:x" yields "svn+ssh".
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      // A leading digit, '+', '-' or '.' means there is no scheme, so "1a:b" is returned whole as
      // the rest.
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) {
        *err = "missing protocol scheme";
        return false;
      }
      *scheme = std::string(raw.substr(0, i));
      *rest = raw.substr(i + 1);
      return true;
    }
    // Any other byte before the first ':' also means no scheme, so "a/b:c" has none.
    break;
  }
  scheme->clear();
  *rest = raw;
  return true;
}

std::string ToLower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool HasCtlByte(std::string_view s) {
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return true;
  }
  return false;
}

// The URL of `raw` (no fragment in it), or the reason it is not one.
util::Expected<URL> ParseNoFragment(std::string_view raw, bool viaRequest, std::string* reason) {
  URL url;
  if (HasCtlByte(raw)) {
    *reason = "net/url: invalid control character in URL";
    return util::Error::New(*reason);
  }
  // Empty text is an empty URL for ParseURL but an error for a request.
  if (raw.empty() && viaRequest) {
    *reason = "empty url";
    return util::Error::New(*reason);
  }
  // "*" alone is accepted as a request target and becomes the path.
  if (raw == "*") {
    url.Path = "*";
    return url;
  }
  std::string_view rest;
  if (!GetScheme(raw, &url.Scheme, &rest, reason)) return util::Error::New(*reason);
  url.Scheme = ToLower(url.Scheme);

  size_t q = rest.find('?');
  if (q != std::string_view::npos) {
    // A trailing '?' with nothing after it is dropped, leaving RawQuery empty.
    if (q + 1 == rest.size()) {
      rest = rest.substr(0, q);
    } else {
      url.RawQuery = std::string(rest.substr(q + 1));
      rest = rest.substr(0, q);
    }
  }

  // With a scheme, text not starting with '/' is opaque: "mailto:a@b" gives Opaque "a@b".
  if (rest.empty() || rest[0] != '/') {
    if (!url.Scheme.empty()) {
      url.Opaque = std::string(rest);
      return url;
    }
    if (viaRequest) {
      *reason = "invalid URI for request";
      return util::Error::New(*reason);
    }
    std::string_view segment = rest.substr(0, rest.find('/'));
    // Without a scheme, a colon in the first segment would look like one, so "1a:b/c" is refused.
    if (segment.find(':') != std::string_view::npos) {
      *reason = "first path segment in URL cannot contain colon";
      return util::Error::New(*reason);
    }
  }

  // "//" starts an authority after a scheme. Without a scheme it does so only outside requests and
  // not for "///", so "///x" stays a path.
  bool hasAuthority = rest.substr(0, 2) == "//" &&
                      (!url.Scheme.empty() || (!viaRequest && rest.substr(0, 3) != "///"));
  if (hasAuthority) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    // The last '@' separates the user info, so any earlier '@' stays in the user part.
    size_t at = authority.rfind('@');
    std::string_view hostPart = at == std::string_view::npos ? authority : authority.substr(at + 1);
    url.Host = ParseHost(hostPart, reason);
    if (!reason->empty()) return util::Error::New(*reason);
    if (at != std::string_view::npos) {
      std::string_view user = authority.substr(0, at);
      if (!ValidUserinfo(user)) {
        *reason = "net/url: invalid userinfo";
        return util::Error::New(*reason);
      }
      url.UserInfo = std::string(user);
    }
  }
  // The path is whatever follows the authority, decoded; when nothing follows, the path is empty.
  url.Path = Unescape(rest, Mode::kPath, reason);
  if (!reason->empty()) return util::Error::New(*reason);
  return url;
}

util::Error ParseError(std::string_view text, const std::string& reason) {
  return util::Errorf("parse %q: %s", std::string(text), reason);
}

}  // namespace

namespace {

// Splits "host:port" where the port is digits; strips IPv6 brackets from the host.
void SplitHostPort(std::string_view hostPort, std::string* host, std::string* port) {
  std::string_view h = hostPort;
  port->clear();
  size_t colon = h.rfind(':');
  // The part after the last colon counts as a port only if it is all digits: "[::1]:8080" gives
  // host "::1" and port "8080".
  if (colon != std::string_view::npos && ValidOptionalPort(h.substr(colon))) {
    *port = std::string(h.substr(colon + 1));
    h = h.substr(0, colon);
  }
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  *host = std::string(h);
}

}  // namespace

std::string URL::Hostname() const {
  std::string host, port;
  SplitHostPort(Host, &host, &port);
  return host;
}

std::string URL::Port() const {
  std::string host, port;
  SplitHostPort(Host, &host, &port);
  return port;
}

util::Expected<URL> ParseURL(std::string_view text) {
  std::string_view u = text;
  std::optional<std::string_view> frag;
  // The first '#' starts the fragment; an empty fragment, as in "x#", is ignored.
  if (size_t hash = text.find('#'); hash != std::string_view::npos) {
    u = text.substr(0, hash);
    frag = text.substr(hash + 1);
  }
  std::string reason;
  auto url = ParseNoFragment(u, false, &reason);
  if (!url) return ParseError(u, reason);
  if (frag && !frag->empty()) {
    url->Fragment = Unescape(*frag, Mode::kFragment, &reason);
    // Fragment errors quote the whole text; all other errors quote only the part before '#'.
    if (!reason.empty()) return ParseError(text, reason);
  }
  return url;
}

util::Expected<URL> ParseRequestURI(std::string_view text) {
  std::string reason;
  // No fragment is cut off here, so a '#' stays in the path.
  auto url = ParseNoFragment(text, true, &reason);
  if (!url) return ParseError(text, reason);
  return url;
}

}  // namespace validator
