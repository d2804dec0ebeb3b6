/*
 * Builds generator File entries and quotes text as a YAML double-quoted scalar.
 */
#include "ncigenerator/file_entry.h"

#include <cstdio>

namespace ncigenerator::detail {

apis::v1beta2::File Entry(const std::string& path, const std::string& type, const std::string& mode,
                          const std::string& content, const std::string& owner, const std::string& group) {
  apis::v1beta2::File f;
  f.Path = path;
  f.Type = type;
  f.Mode = mode;
  f.Owner = owner;
  f.Group = group;
  f.Content = content;
  // Reads mode as octal up to the first non-octal character: "0644" gives 420 and "0755" gives
  // 493, while empty or non-digit text gives 0.
  uint32_t perm = 0;
  for (char c : mode) {
    if (c < '0' || c > '7') break;
    perm = perm * 8 + static_cast<uint32_t>(c - '0');
  }
  f.Perm = perm;
  return f;
}

std::string YamlQuote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace ncigenerator::detail
