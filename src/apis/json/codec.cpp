/*
 * Produces the compact JSON text that DumpCompact promises and parses documents back. DumpCompact
 * hands an ordered_json tree to Write, which recurses through objects and arrays in their stored
 * order and passes every key and string to WriteString. WriteString escapes ASCII by its own table
 * and checks each multibyte run with Utf8SeqLen. The base64 wrappers only convert between Bytes
 * and the util text routines, and Parse turns nlohmann exceptions into error values.
 */
#include "apis/json/codec.h"

#include "util/base64.h"

namespace apis::json {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
size_t Utf8SeqLen(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t n;
  uint32_t cp;
  if (c < 0x80) return 1;
  // Lead bytes C0 and C1 are refused, since they could only start an overlong two-byte form.
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  // A sequence cut off by the end of the text counts as invalid.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Rejects overlong three- and four-byte forms, code points above U+10FFFF and surrogates; for
  // example E0 80 80 builds cp 0, below 0x800, so it yields 0.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

void WriteString(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    size_t n = Utf8SeqLen(s, i);
    // Each invalid byte gets its own U+FFFD and scanning resumes at the next byte, so two stray
    // continuation bytes give two replacements.
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    std::string_view seq = s.substr(i, n);
    if (seq == "\xE2\x80\xA8") out += "\\u2028";
    else if (seq == "\xE2\x80\xA9") out += "\\u2029";
    else out.append(seq);
    i += n;
  }
  out.push_back('"');
}

void Write(std::string& out, const nlohmann::ordered_json& j) {
  switch (j.type()) {
    case nlohmann::ordered_json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        WriteString(out, it.key());
        out.push_back(':');
        Write(out, it.value());
      }
      out.push_back('}');
      break;
    }
    case nlohmann::ordered_json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : j) {
        if (!first) out.push_back(',');
        first = false;
        Write(out, item);
      }
      out.push_back(']');
      break;
    }
    case nlohmann::ordered_json::value_t::string:
      WriteString(out, j.get_ref<const std::string&>());
      break;
    // Scalars use nlohmann's own dump, which adds no spaces.
    default:  // null, booleans and numbers
      out += j.dump();
  }
}

}  // namespace

std::string Base64Encode(const Bytes& data) {
  return util::Base64Encode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

util::Expected<Bytes> Base64Decode(std::string_view text) {
  auto plain = util::Base64Decode(text);
  if (!plain) return plain.error();
  return Bytes(plain->begin(), plain->end());
}

std::string DumpCompact(const nlohmann::ordered_json& j) {
  std::string out;
  Write(out, j);
  return out;
}

util::Expected<nlohmann::json> Parse(std::string_view text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // e.byte is the byte position that nlohmann reports for the parse error.
    return util::Errorf("некорректный документ JSON: ошибка в позиции %d", e.byte);
  } catch (const nlohmann::json::exception&) {  // a number too large for a double
    return util::Errorf("некорректный документ JSON: число вне допустимых пределов");
  }
}

}  // namespace apis::json
