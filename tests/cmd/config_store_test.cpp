/*
 * Checks the store that commands read options from. Keys bound to shared OptionValue objects are
 * read through them at call time, values set directly take priority over bindings, and ResetStore
 * forgets both. Reads convert between types: a bool reads as "true", a list joins with commas, and
 * a comma-separated string splits into a list.
 */
#include "cmd/config_store.h"

#include <gtest/gtest.h>

namespace {

using cmd::OptionType;
using cmd::OptionValue;

// Returns a shared option of the given type with nothing set. Tests fill its fields and call Reset
// when they want the defaults applied.
std::shared_ptr<OptionValue> Option(OptionType t) {
  auto v = std::make_shared<OptionValue>();
  v->Type = t;
  return v;
}

class StoreTest : public ::testing::Test {
 protected:
  // The store is global, so it is cleared before and after each test to keep state from crossing
  // tests or suites.
  void SetUp() override { cmd::ResetStore(); }
  void TearDown() override { cmd::ResetStore(); }
};

TEST_F(StoreTest, UnboundKeysReadEmpty) {
  EXPECT_EQ(cmd::GetString("cluster-name"), "");
  EXPECT_FALSE(cmd::GetBool("debug"));
  EXPECT_TRUE(cmd::GetStringSlice("master-nodes").empty());
  EXPECT_FALSE(cmd::IsBound("debug"));
}

// After Reset, a bound option reads as its default until a later value is marked Changed.
TEST_F(StoreTest, BoundKeyYieldsDefaultUntilGiven) {
  auto s = Option(OptionType::String);
  s->DefString = "Europe/Moscow";
  s->Reset();
  auto b = Option(OptionType::Bool);
  b->DefBool = true;
  b->Reset();
  auto l = Option(OptionType::List);
  l->DefList = {"a"};
  l->Reset();
  cmd::BindOption("timezone", s);
  cmd::BindOption("flag", b);
  cmd::BindOption("nodes", l);
  EXPECT_EQ(cmd::GetString("timezone"), "Europe/Moscow");
  EXPECT_TRUE(cmd::GetBool("flag"));
  EXPECT_EQ(cmd::GetStringSlice("nodes"), std::vector<std::string>{"a"});

  // Values given after the binding are seen at read time.
  s->String = "Asia/Omsk";
  s->Changed = true;
  b->Bool = false;
  b->Changed = true;
  l->List = {"x", "y"};
  l->Changed = true;
  EXPECT_EQ(cmd::GetString("timezone"), "Asia/Omsk");
  EXPECT_FALSE(cmd::GetBool("flag"));
  EXPECT_EQ(cmd::GetStringSlice("nodes"), (std::vector<std::string>{"x", "y"}));
}

TEST_F(StoreTest, ReadsAcrossTypes) {
  auto b = Option(OptionType::Bool);
  b->Bool = true;
  b->Changed = true;
  auto l = Option(OptionType::List);
  l->List = {"n1", "n2"};
  l->Changed = true;
  auto s = Option(OptionType::String);
  s->String = "ntp1,ntp2";
  s->Changed = true;
  cmd::BindOption("b", b);
  cmd::BindOption("l", l);
  cmd::BindOption("s", s);
  EXPECT_EQ(cmd::GetString("b"), "true");
  EXPECT_EQ(cmd::GetString("l"), "n1,n2");
  EXPECT_EQ(cmd::GetStringSlice("s"), (std::vector<std::string>{"ntp1", "ntp2"}));
  // "ntp1,ntp2" is no bool text, so it reads false; a set "True" reads true.
  EXPECT_FALSE(cmd::GetBool("s"));
  cmd::SetString("t", "True");
  EXPECT_TRUE(cmd::GetBool("t"));
}

TEST_F(StoreTest, SetValuesWinAndResetForgetsAll) {
  auto s = Option(OptionType::String);
  s->String = "bound";
  s->Changed = true;
  cmd::BindOption("workdir", s);
  // The set value wins over the bound option for the same key.
  cmd::SetString("workdir", "set");
  cmd::SetBool("force", true);
  cmd::SetStringSlice("nodes", {"a", "b"});
  EXPECT_EQ(cmd::GetString("workdir"), "set");
  EXPECT_TRUE(cmd::GetBool("force"));
  EXPECT_EQ(cmd::GetStringSlice("nodes"), (std::vector<std::string>{"a", "b"}));
  cmd::ResetStore();
  EXPECT_EQ(cmd::GetString("workdir"), "");
  EXPECT_FALSE(cmd::GetBool("force"));
  EXPECT_FALSE(cmd::IsBound("nodes"));
}

TEST_F(StoreTest, RebindingReplacesTheBinding) {
  auto first = Option(OptionType::String);
  first->DefString = "one";
  first->Reset();
  auto second = Option(OptionType::String);
  second->DefString = "two";
  second->Reset();
  cmd::BindOption("k", first);
  // Binding a key again replaces the earlier option; reads then go through the second one only.
  cmd::BindOption("k", second);
  EXPECT_EQ(cmd::GetString("k"), "two");
}

}  // namespace
