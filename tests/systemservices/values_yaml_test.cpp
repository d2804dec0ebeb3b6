// The values document writer: key order, the quoting decision, empty collections,
// scalars that must survive a round trip, and its failure.
#include <gtest/gtest.h>

#include <string>

#include "systemservices/lib/values_yaml.h"
#include "values_support.h"

namespace values_test {
namespace {

using systemservices::lib::EncodeValues;
using systemservices::lib::Value;

std::string Encode(const Value& v) {
  auto text = EncodeValues(v);
  if (!text.ok()) {
    ADD_FAILURE() << text.error().message();
    return "";
  }
  return *text;
}

TEST(ValuesYaml, KeysInAscendingByteOrderAtEveryLevel) {
  // Byte order, not a natural order: "10" before "9", "B" and "_" before "a",
  // multi-byte characters last. A repeated key keeps the last value.
  Value inner = Value::Map({{"z", Value::Int(1)}, {"a.b", Value::Int(2)}, {"a", Value::Int(3)}, {"A", Value::Int(4)}});
  Value doc = Value::Map({{"b", inner}, {"9", Value::Int(9)}, {"10", Value::Int(10)}, {"_x", Value::Int(0)},
                          {"B", Value::Int(0)}, {"é", Value::Int(0)}, {"a", Value::Int(0)}});
  doc.Set("a", Value::Bool(true));
  EXPECT_EQ(Encode(doc),
            "\"10\": 10\n\"9\": 9\nB: 0\n_x: 0\na: true\nb:\n  A: 4\n  a: 3\n  a.b: 2\n  z: 1\né: 0\n");
}

TEST(ValuesYaml, EmptyCollectionsAndPlainScalars) {
  EXPECT_EQ(Encode(Value::Map()), "{}\n");
  EXPECT_EQ(Encode(Value::Map({{"m", Value::Map()}, {"l", Value::List()}})), "l: []\nm: {}\n");
  EXPECT_EQ(Encode(Value::Map({{"b", Value::Bool(false)}, {"i", Value::Int(-7)}, {"t", Value::Text("text")}})),
            "b: false\ni: -7\nt: text\n");
  // Lists sit at their key's indentation; nested mappings under list items.
  EXPECT_EQ(Encode(Value::Map({{"l", Value::List({Value::Map({{"k", Value::Texts({"v"})}}), Value::Text("w")})}})),
            "l:\n- k:\n  - v\n- w\n");
}

TEST(ValuesYaml, TextsThatWouldReadAsAnotherTypeAreDoubleQuoted) {
  for (const std::string s :
       {"", "true", "False", "TRUE", "yes", "No", "on", "OFF", "y", "n", "null", "Null", "~", "0", "6443", "-1",
        "+1", "0012", "0b101", "0x1F", "0o17", "1_000", "1e3", "1E-3", "5e12345678901234", ".5", "1.", "-.inf",
        ".NaN", "12:30", "2024-01-02", "2024-01-02T10:00:00Z", "<<"}) {
    SCOPED_TRACE("[" + s + "]");
    const std::string text = Encode(Value::Map({{"k", Value::Text(s)}}));
    EXPECT_EQ(text, "k: \"" + s + "\"\n");
    const YAML::Node doc = ParseDocument(text);
    EXPECT_EQ(ScalarKind(doc["k"]), "text");
    EXPECT_EQ(doc["k"].as<std::string>(), s);
  }
}

TEST(ValuesYaml, TextsThatReadAsThemselvesStayPlain) {
  for (const std::string s : {"registry.ordan.example:5000", "1.2.3", "10.0.0.1", "http://auth.a/oauth/token",
                              "//back.a/api/v1", "/", "a1b2c3d4e5f60718", "00c0ffee00c0ffee", "Prefix", "it's",
                              "Модуль", "-lead", "a-b", "x: y z"}) {
    SCOPED_TRACE("[" + s + "]");
    const std::string text = Encode(Value::Map({{"k", Value::Text(s)}}));
    const YAML::Node doc = ParseDocument(text);
    EXPECT_EQ(ScalarKind(doc["k"]), "text") << text;
    EXPECT_EQ(doc["k"].as<std::string>(), s) << text;
    if (s.find(": ") == std::string::npos && s[0] != '-') {
      EXPECT_EQ(text, "k: " + s + "\n");
    }
  }
}

TEST(ValuesYaml, SyntaxInTextsRoundTripsAsOneScalar) {
  for (const std::string s : {"a: b", "#c", "a #b", "- item", "-", "{x}", "[x]", "*ref", "&a", "!t", "%p", "@a",
                              "`t", "|", ">", "?", "? x", "---", "...", "x\"y", "\"", "'", "\\", " lead", "trail ",
                              "line\nfeed", "end\n", "\nstart", "\n", "cr\r", "tab\t", "nul\x01", "del\x7f",
                              "\xe2\x80\xa8ls", "ps\xe2\x80\xa9", "é: ü"}) {
    SCOPED_TRACE("[" + s + "]");
    const std::string text = Encode(Value::Map({{"k", Value::Text(s)}, {"z", Value::Texts({s})}}));
    const YAML::Node doc = ParseDocument(text);
    ASSERT_EQ(KeyTree(doc), (std::vector<std::string>{"k: text", "z[0]: text"})) << text;
    EXPECT_EQ(doc["k"].as<std::string>(), s) << text;
    EXPECT_EQ(doc["z"][0].as<std::string>(), s) << text;
    // Line breaks never start a new line of the document.
    EXPECT_EQ(Lines(text).size(), 3u) << text;
  }
}

// NEL is written as its escape (yaml-cpp reads "\N" back as a lone byte 0x85, so
// this one is compared as text).
TEST(ValuesYaml, NextLineIsEscaped) {
  EXPECT_EQ(Encode(Value::Map({{"k", Value::Text("a\xc2\x85" "b")}})), "k: \"a\\Nb\"\n");
}

TEST(ValuesYaml, TextThatIsNotUtf8FailsWithoutTheText) {
  auto text = EncodeValues(Value::Map({{"k", Value::Text("secret\xff")}}));
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message(), "yaml: text is not valid UTF-8");
  auto key = EncodeValues(Value::Map({{"\xfe", Value::Text("v")}}));
  ASSERT_FALSE(key.ok());
}

}  // namespace
}  // namespace values_test
