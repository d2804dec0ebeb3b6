/*
 * Implements the formatting behind Sprintf and Errorf. Format walks the format string once,
 * reading per directive the flags, an optional [n] argument index, a width and a verb. It converts
 * the chosen argument with Quote, Hex or PlainText and pads it by character count. Mistakes in the
 * format show up inline as %!(NOVERB) or %!s(MISSING) instead of failing. ErrorfArgs hands Format
 * a slot so the first Error consumed by %w becomes the result's cause.
 */
#include "util/format.h"

#include <cstdio>

namespace util {

// Counts bytes that are not UTF-8 continuation bytes (10xxxxxx): "é" is 0xC3 0xA9 and counts as 1.
size_t Utf8Length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

namespace {

// Other control bytes and DEL become \xNN; bytes from 0x80 up pass through unchanged, so UTF-8
// text stays readable.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string PlainText(const FmtArg::Value& v) {
  struct V {
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(uint64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%g", d);
      return buf;
    }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    // A null Error prints as "<nil>".
    std::string operator()(const Error& e) const { return e ? e.message() : "<nil>"; }
  };
  return std::visit(V{}, v);
}

std::string Hex(const FmtArg::Value& v) {
  char buf[32];
  if (auto* i = std::get_if<int64_t>(&v)) {
    std::snprintf(buf, sizeof buf, "%llx", static_cast<long long>(*i));
    return buf;
  }
  if (auto* u = std::get_if<uint64_t>(&v)) {
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(*u));
    return buf;
  }
  // Anything not an integer is hex-encoded byte by byte from its plain text: "ab" becomes "6162".
  std::string s = PlainText(v), out;
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

std::string Format(std::string_view fmt, const std::vector<FmtArg>& args, Error* wrapped) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= fmt.size()) {
      out += "%!(NOVERB)";
      break;
    }
    bool minus = false, sharp = false, zero = false;
    for (; i < fmt.size(); ++i) {
      if (fmt[i] == '-') minus = true;
      else if (fmt[i] == '#') sharp = true;
      else if (fmt[i] == '0') zero = true;
      else if (fmt[i] == '+' || fmt[i] == ' ') {}
      else break;
    }
    // Indexes are 1-based: "%[2]s" sets next to 1, and later verbs without an index continue from
    // the argument after it.
    if (i < fmt.size() && fmt[i] == '[') {
      size_t close = fmt.find(']', i);
      if (close != std::string_view::npos) {
        next = static_cast<size_t>(std::stoul(std::string(fmt.substr(i + 1, close - i - 1)))) - 1;
        i = close + 1;
      }
    }
    size_t width = 0;
    for (; i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9'; ++i) width = width * 10 + (fmt[i] - '0');
    if (i >= fmt.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = fmt[i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    // The verb is consumed without an argument, so "%s" with no arguments yields "%!s(MISSING)".
    if (next >= args.size()) {
      out += std::string("%!") + verb + "(MISSING)";
      continue;
    }
    const FmtArg::Value& v = args[next++].value();
    std::string text;
    switch (verb) {
      case 'q':
        // %#q wraps the text in backticks with no escaping.
        text = sharp ? "`" + PlainText(v) + "`" : Quote(PlainText(v));
        break;
      case 'x':
        text = Hex(v);
        break;
      case 'w':
        // Only the first Error passed to %w becomes the cause; later ones, and non-Error
        // arguments, just print their text.
        if (wrapped && !*wrapped) {
          if (auto* e = std::get_if<Error>(&v)) *wrapped = *e;
        }
        text = PlainText(v);
        break;
      default:
        text = PlainText(v);
    }
    size_t len = Utf8Length(text);
    if (len < width) {
      // "%-5s" with "ab" gives "ab   "; '0' pads with zeros only when '-' is absent.
      std::string pad(width - len, zero && !minus ? '0' : ' ');
      text = minus ? text + pad : pad + text;
    }
    out += text;
  }
  return out;
}

}  // namespace

std::string FormatArgs(std::string_view fmt, const std::vector<FmtArg>& args) {
  return Format(fmt, args, nullptr);
}

Error ErrorfArgs(std::string_view fmt, const std::vector<FmtArg>& args) {
  Error cause;
  std::string text = Format(fmt, args, &cause);
  if (cause) return Error::Wrap(std::move(text), std::move(cause));
  return Error::New(std::move(text));
}

}  // namespace util
