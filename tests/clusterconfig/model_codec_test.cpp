/*
 * Exercises the YAML codec through a test record whose static Fields template names each member
 * with two key names and an optional util::kOmitEmpty; Marshal and Unmarshal visit that list. The
 * tests fix the written form of a zero record and round-trip a record with every member set. They
 * also check that reading skips unknown keys, leaves absent keys alone and resets keys given as
 * null. Wrong kinds, duplicate keys and documents that are not a mapping fail, and the error names
 * the key path.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "clusterconfig/file_codec.h"

namespace clusterconfig::filecodec {
namespace {

// The enumerators skip 2. The value is written as its number ("hatype: 0"), and a negative number
// is refused on reading.
enum class Layout : unsigned { None = 0, One = 1, Three = 3 };

struct Meta {
  std::string Kind;
  std::string APIVersion;
  bool operator==(const Meta&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Kind", "kind", self.Kind, util::kOmitEmpty);
    v.Field("APIVersion", "apiVersion", self.APIVersion, util::kOmitEmpty);
  }
};

struct Item {
  std::string Name;
  int32_t Port = 0;
  bool operator==(const Item&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Name", "name", self.Name);
    v.Field("Port", "port", self.Port, util::kOmitEmpty);
  }
};

struct Rec {
  Meta TypeMeta;
  Layout HAType = Layout::None;
  std::string Text;
  bool Flag = false;
  int64_t Count = 0;
  uint32_t Small = 0;
  double Ratio = 0;
  util::Duration Period;
  std::optional<util::Duration> MaybePeriod;
  std::optional<bool> MaybeFlag;
  std::optional<Item> MaybeItem;
  std::vector<std::string> List;
  std::vector<Item> Items;
  std::map<std::string, std::string> ExtraArgs;
  std::map<std::string, bool> Gates;
  bool operator==(const Rec&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // Embed writes TypeMeta as a nested mapping under the lowercased first name, "typemeta", and
    // does not merge its keys into the parent.
    v.Embed("TypeMeta", self.TypeMeta);
    v.Field("HAType", "haType", self.HAType);
    v.Field("Text", "text", self.Text, util::kOmitEmpty);
    v.Field("Flag", "flag", self.Flag, util::kOmitEmpty);
    v.Field("Count", "count", self.Count);
    v.Field("Small", "small", self.Small);
    v.Field("Ratio", "ratio", self.Ratio);
    v.Field("Period", "period", self.Period);
    v.Field("MaybePeriod", "maybePeriod", self.MaybePeriod, util::kOmitEmpty);
    v.Field("MaybeFlag", "maybeFlag", self.MaybeFlag, util::kOmitEmpty);
    v.Field("MaybeItem", "maybeItem", self.MaybeItem, util::kOmitEmpty);
    v.Field("List", "list", self.List, util::kOmitEmpty);
    v.Field("Items", "items", self.Items, util::kOmitEmpty);
    v.Field("ExtraArgs", "extraArgs", self.ExtraArgs, util::kOmitEmpty);
    v.Field("Gates", "gates", self.Gates, util::kOmitEmpty);
  }
};

// Every member is set to a value other than its zero. This includes texts that look like other
// YAML types ("true", "007", "null") and an empty list entry, so the round trip shows that they
// come back as strings.
Rec FullRecord() {
  Rec r;
  r.TypeMeta = {"Thing", "x.example/v1"};
  r.HAType = Layout::Three;
  r.Text = "true";  // a text that YAML would read as a boolean unless quoted
  r.Flag = true;
  r.Count = -42;
  // 4000000000 is above the int32 range but fits uint32, so the round trip shows that the unsigned
  // value is neither narrowed nor sign-flipped.
  r.Small = 4000000000u;
  r.Ratio = 0.25;
  r.Period = util::Duration::Seconds(4);
  // The raw Duration value counts nanoseconds: 1500000000 is written as "duration: 1.5s", as the
  // round-trip test expects.
  r.MaybePeriod = util::Duration{1500000000};
  r.MaybeFlag = false;
  r.MaybeItem = Item{"api", 6443};
  r.List = {"a", "", "007", "null", "имя"};
  r.Items = {Item{"x", 1}, Item{"y", 0}};
  r.ExtraArgs = {{"profiling", "false"}, {"bind-address", "0.0.0.0"}};
  r.Gates = {{"Alpha", true}};
  return r;
}

// kOmitEmpty does not drop anything when writing: every field appears. Keys are the lowercased
// first names ("apiversion", not "apiVersion"). Empty texts are quoted, unset optionals are null,
// empty containers are [] and {}, and a Duration is nested under a "duration" key.
TEST(ModelCodec, ZeroRecordWritesEveryFieldWithItsEmptyForm) {
  auto text = Marshal(Rec{});
  ASSERT_TRUE(text.ok()) << text.error().message();
  EXPECT_EQ(*text,
            "typemeta:\n"
            "  kind: \"\"\n"
            "  apiversion: \"\"\n"
            "hatype: 0\n"
            "text: \"\"\n"
            "flag: false\n"
            "count: 0\n"
            "small: 0\n"
            "ratio: 0\n"
            "period:\n"
            "  duration: 0s\n"
            "maybeperiod: null\n"
            "maybeflag: null\n"
            "maybeitem: null\n"
            "list: []\n"
            "items: []\n"
            "extraargs: {}\n"
            "gates: {}\n");
}

TEST(ModelCodec, FullRecordRoundTripsAndQuotesTypedLookingTexts) {
  const Rec in = FullRecord();
  auto text = Marshal(in);
  ASSERT_TRUE(text.ok()) << text.error().message();
  // Each of these texts would read back as a boolean, number or null if left bare, so it must be
  // written in double quotes.
  EXPECT_NE(text->find("text: \"true\"\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("- \"007\"\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("- \"null\"\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("profiling: \"false\"\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("maybeperiod:\n  duration: 1.5s\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("small: 4000000000\n"), std::string::npos) << *text;
  Rec out;
  ASSERT_FALSE(Unmarshal(*text, out)) << *text;
  EXPECT_EQ(out, in);
}

// "maybeitem: null" and "list: null" leave those members empty. The unknown "other" key inside
// typemeta is skipped. "1m0s" reads as 60 seconds, and an item without a port keeps Port at 0.
TEST(ModelCodec, ReadingIgnoresUnknownKeysKeepsMissingAndClearsNull) {
  Rec out;
  ASSERT_FALSE(Unmarshal("unknown: [1, 2]\ncount: 7\nmaybeitem: null\nlist: null\n"
                         "typemeta: {kind: K, other: x}\nperiod: {duration: 1m0s}\nitems:\n- name: z\n",
                         out));
  Rec want;
  want.Count = 7;
  want.TypeMeta.Kind = "K";
  want.Period = util::Duration::Seconds(60);
  want.Items = {Item{"z", 0}};
  EXPECT_EQ(out, want);
}

// Kinds are strict: a quoted '5' is not an integer and 'true' is not a boolean. 4294967296 is
// 2^32, one past uint32. A Duration must be a mapping with a duration key. A key repeated at the
// top level or inside a nested mapping is an error.
TEST(ModelCodec, WrongKindsUnderKnownKeysFail) {
  const char* cases[] = {
      "text: [a]",
      "count: abc",
      "count: '5'",
      "count: 1.5",
      "flag: 3",
      "flag: 'true'",
      "small: -1",
      "small: 4294967296",
      "hatype: -1",
      "period: 4s",
      "period: {duration: soon}",
      "maybeitem: [1]",
      "maybeitem: {port: x}",
      "items: {a: 1}",
      "extraargs: [a]",
      "extraargs: {a: [b]}",
      "gates: {a: maybe}",
      "typemeta: text",
      "ratio: many",
      "count: 1\ncount: 2",
      "typemeta: {kind: a, kind: b}",
  };
  for (const char* doc : cases) {
    Rec out;
    util::Error err = Unmarshal(doc, out);
    EXPECT_TRUE(err.failed()) << doc;
  }
}

TEST(ModelCodec, DocumentsThatAreNotAMappingFail) {
  // The documents are empty, comment-only, a sequence, a bare scalar, unclosed flow collections
  // and a tab-indented line; each must fail, because the top level has to parse as a mapping.
  for (const char* doc : {"", "   \n# comment only\n", "- a\n- b\n", "just text", "a: [1, 2", "{a: 1", "\t- x: y"}) {
    Rec out;
    util::Error err = Unmarshal(doc, out);
    EXPECT_TRUE(err.failed()) << "[" << doc << "]";
  }
}

TEST(ModelCodec, ErrorNamesTheKeyPath) {
  Rec out;
  util::Error err = Unmarshal("items:\n- name: a\n- port: x\n", out);
  ASSERT_TRUE(err.failed());
  // A list index appears in brackets and keys are joined by dots, so the second item's port is
  // "items[1].port"; a duplicate-key message names both the key and the mapping that holds it.
  EXPECT_NE(err.message().find("items[1].port"), std::string::npos) << err.message();
  Rec dup;
  err = Unmarshal("typemeta:\n  kind: a\n  kind: b\n", dup);
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.message(), "ключ kind повторяется в typemeta");
}

}  // namespace
}  // namespace clusterconfig::filecodec
