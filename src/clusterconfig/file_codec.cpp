/*
 * Holds the non-template parts of the cluster file codec: string output and strict scalar
 * decoders. Numbers and booleans must be plain unquoted scalars, integers are range-checked
 * against limits the callers pass, durations are read from a {duration: ...} mapping, and
 * ParseDocument loads the text and insists on a mapping root. Each decoder takes the dotted
 * `where` path of the value and uses it in its error message; the header's templates call them
 * once per field.
 */
#include "clusterconfig/file_codec.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>

#include "util/yaml_quote.h"

namespace clusterconfig::filecodec {

namespace {

// A quoted scalar carries the non-specific tag "!"; a plain one "?".
bool IsQuoted(const YAML::Node& node) { return node.Tag() == "!"; }

}  // namespace

void EmitString(YAML::Emitter& out, const std::string& s) {
  if (util::YamlNeedsQuotes(s)) {
    out << YAML::DoubleQuoted << s;
  } else {
    out << s;
  }
}

util::Error KindError(const std::string& where, const char* expected) {
  return util::Errorf("значение ключа %s: ожидается %s", where, expected);
}

util::Error CheckUniqueKeys(const YAML::Node& node, const std::string& where) {
  std::set<std::string> seen;
  for (auto it = node.begin(); it != node.end(); ++it) {
    // Only scalar keys are compared; the first repeat found is reported.
    if (!it->first.IsScalar()) continue;
    if (!seen.insert(it->first.Scalar()).second) {
      return util::Errorf("ключ %s повторяется в %s", it->first.Scalar(), where.empty() ? "документе" : where);
    }
  }
  return {};
}

util::Error DecodeScalarString(const YAML::Node& node, const std::string& where, std::string& value) {
  if (!node.IsScalar()) return KindError(where, "строка");
  value = node.Scalar();
  return {};
}

util::Error DecodeBool(const YAML::Node& node, const std::string& where, bool& value) {
  bool v = false;
  // A quoted "true" is a string to YAML, so it is refused here as a boolean.
  if (!node.IsScalar() || IsQuoted(node) || !YAML::convert<bool>::decode(node, v)) {
    return KindError(where, "логическое значение");
  }
  value = v;
  return {};
}

namespace {

// Integer text in decimal, 0x hex or 0o octal, with an optional sign.
bool ParseInteger(const std::string& text, bool& negative, uint64_t& magnitude) {
  std::string s = text;
  negative = false;
  // The sign is taken before the base prefix, so "-0x10" reads as negative with magnitude 16.
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.erase(0, 1);
  }
  int base = 10;
  // The size check keeps a bare "0x" or "0o" in base 10, where it then fails the digit test.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.erase(0, 2);
  } else if (s.size() > 2 && s[0] == '0' && s[1] == 'o') {
    base = 8;
    s.erase(0, 2);
  }
  if (s.empty()) return false;
  // Digits are checked here because strtoull on its own would also take leading blanks, a sign or
  // a second 0x prefix.
  for (char c : s) {
    const bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                               : (c >= '0' && c <= (base == 8 ? '7' : '9'));
    if (!ok) return false;
  }
  // errno is cleared so an overflow, reported by strtoull as ERANGE, can be told apart;
  // "18446744073709551616" fails.
  errno = 0;
  char* end = nullptr;
  magnitude = std::strtoull(s.c_str(), &end, base);
  return errno == 0 && end && *end == '\0';
}

}  // namespace

util::Error DecodeSigned(const YAML::Node& node, const std::string& where, int64_t min, int64_t max, int64_t& value) {
  bool negative = false;
  uint64_t magnitude = 0;
  if (!node.IsScalar() || IsQuoted(node) || !ParseInteger(node.Scalar(), negative, magnitude)) {
    return KindError(where, "целое число");
  }
  if (negative) {
    // limit is the size of min computed without overflow: for int64_t, -(min + 1) is 2^63 - 1 and
    // limit is 2^63; for int8_t it is 128.
    const uint64_t limit = static_cast<uint64_t>(-(min + 1)) + 1;
    if (magnitude > limit) return util::Errorf("значение ключа %s вне допустимого диапазона", where);
    // min is set directly because negating 2^63 as int64_t would overflow; "-128" for an int8_t
    // field thus gives -128.
    value = magnitude == limit ? min : -static_cast<int64_t>(magnitude);
  } else {
    if (magnitude > static_cast<uint64_t>(max)) return util::Errorf("значение ключа %s вне допустимого диапазона", where);
    value = static_cast<int64_t>(magnitude);
  }
  return {};
}

util::Error DecodeUnsigned(const YAML::Node& node, const std::string& where, uint64_t max, uint64_t& value) {
  bool negative = false;
  uint64_t magnitude = 0;
  if (!node.IsScalar() || IsQuoted(node) || !ParseInteger(node.Scalar(), negative, magnitude)) {
    return KindError(where, "целое число без знака");
  }
  // "-0" is accepted as 0; any other negative value is out of range.
  if ((negative && magnitude != 0) || magnitude > max) {
    return util::Errorf("значение ключа %s вне допустимого диапазона", where);
  }
  value = magnitude;
  return {};
}

util::Error DecodeDouble(const YAML::Node& node, const std::string& where, double& value) {
  double v = 0;
  if (!node.IsScalar() || IsQuoted(node) || !YAML::convert<double>::decode(node, v)) {
    return KindError(where, "число");
  }
  value = v;
  return {};
}

util::Error DecodeDuration(const YAML::Node& node, const std::string& where, util::Duration& value) {
  if (!node.IsMap()) return KindError(where, "отображение с ключом duration");
  const YAML::Node d = node["duration"];
  // A missing or null duration key gives a zero duration rather than an error.
  if (!d.IsDefined() || d.IsNull()) {
    value = util::Duration{};
    return {};
  }
  if (!d.IsScalar()) return KindError(where + ".duration", "длительность");
  bool negative = false;
  uint64_t magnitude = 0;
  // An unquoted integer counts as nanoseconds, so "duration: 4000000000" is four seconds; quoted
  // or unit text such as "4s" goes to Duration::Parse.
  if (!IsQuoted(d) && ParseInteger(d.Scalar(), negative, magnitude)) {  // nanoseconds
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return util::Errorf("значение ключа %s.duration вне допустимого диапазона", where);
    }
    value.nanos = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return {};
  }
  auto parsed = util::Duration::Parse(d.Scalar());
  if (!parsed) return util::Errorf("значение ключа %s.duration: %w", where, parsed.error());
  value = *parsed;
  return {};
}

util::Error ParseDocument(const std::string& data, YAML::Node& root) {
  try {
    root = YAML::Load(data);
  } catch (const YAML::Exception& ex) {
    return util::Errorf("%s", ex.what());
  } catch (const std::exception& ex) {
    return util::Errorf("%s", ex.what());
  }
  // An empty text gives "пустой документ", and a root that is a scalar or sequence is refused.
  if (!root.IsDefined() || root.IsNull()) return util::Errorf("пустой документ");
  if (!root.IsMap()) return util::Errorf("документ должен быть отображением");
  return {};
}

}  // namespace clusterconfig::filecodec
