/*
 * Checks the util error, formatting, shell-quoting and duration helpers by what they output.
 * Wrapped errors keep the identity of the error they wrap. Lists of errors render a counted text
 * and flatten. Expected carries either a value or an error. Sprintf handles flags, widths and
 * explicit argument indexes, ShellQuote is checked through a real shell, and Duration text is
 * printed and then parsed back to the same nanoseconds.
 */
#include <gtest/gtest.h>

#include "util/error.h"
#include "util/format.h"
#include "util/reflect.h"
#include "util/text.h"

namespace {

// A single sentinel shared by the tests. Identity checks compare against this object, so a fresh
// Error with the same text does not match it.
const util::Error ErrKnown = util::Error::New("известная ошибка");

TEST(Error, WrapKeepsIdentityThroughLayers) {
  // Two layers of %w wrapping. The message joins each layer's prefix, and Is walks through both
  // layers back to ErrKnown.
  util::Error e = util::Errorf("верхний: %w", util::Errorf("средний: %w", ErrKnown));
  EXPECT_EQ(e.message(), "верхний: средний: известная ошибка");
  EXPECT_TRUE(util::Is(e, ErrKnown));
  EXPECT_FALSE(util::Is(util::Error::New("известная ошибка"), ErrKnown));
  // Only %w keeps the link. %v gives the same text, but Is then finds no match.
  EXPECT_FALSE(util::Is(util::Errorf("без обёртки %v", ErrKnown), ErrKnown));
}

TEST(Error, ListTextsAndMembership) {
  util::Error one = util::Error::List({util::Error::New("a")});
  EXPECT_EQ(one.message(), "1 error occurred:\n\t* a\n\n");
  // The default-constructed Error in the middle is dropped, so the count reads 2 and the bullets
  // are a and b.
  util::Error two = util::Error::List({util::Error::New("a"), util::Error(), util::Errorf("b: %w", ErrKnown)});
  EXPECT_EQ(two.message(), "2 errors occurred:\n\t* a\n\t* b: известная ошибка\n\n");
  EXPECT_TRUE(util::Is(util::Errorf("wrap: %w", two), ErrKnown));
  // A list made only of empty errors is not a failure.
  EXPECT_FALSE(util::Error::List({util::Error(), util::Error()}).failed());
  // Nested lists are flattened.
  util::Error nested = util::Error::List({two, util::Error::New("c")});
  // two contributes its own two members plus c, giving 3 members rather than 2.
  EXPECT_EQ(nested.members().size(), 3u);
}

TEST(Error, ExpectedHoldsValueOrError) {
  util::Expected<int> v = 5;
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*v, 5);
  EXPECT_FALSE(v.error());
  // Assigning an Error makes the Expected hold that error instead of a value.
  util::Expected<int> e = ErrKnown;
  EXPECT_FALSE(e.ok());
  EXPECT_TRUE(util::Is(e.error(), ErrKnown));
}

TEST(Format, Verbs) {
  struct Case {
    std::string got, want;
  };
  // Each case pairs Sprintf's output with the expected text. %-6s pads by characters, so the four
  // Cyrillic letters get two spaces. %[1]s reuses the first argument, and the next plain verb
  // continues with the second. A verb with no argument left prints %!s(MISSING) instead of
  // failing.
  std::vector<Case> cases = {
      {util::Sprintf("%s=%d", "a", 5), "a=5"},
      {util::Sprintf("%v %v", true, -3), "true -3"},
      {util::Sprintf("Неизвестная команда %#q", "x y"), "Неизвестная команда `x y`"},
      {util::Sprintf("%q", "a\"b"), "\"a\\\"b\""},
      {util::Sprintf("%-6s|", "Роль"), "Роль  |"},
      {util::Sprintf("%5d|", 42), "   42|"},
      {util::Sprintf("%[1]s-%[1]s %s", "a", "b"), "a-a b"},
      {util::Sprintf("100%%"), "100%"},
      {util::Sprintf("%x", std::string("\x01\xff")), "01ff"},
      {util::Sprintf("%s %s", "one"), "one %!s(MISSING)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Text, ShellQuoteSurvivesTheShell) {
  // Cases include the empty string, an embedded single quote and shell metacharacters. printf %s
  // echoes its argument unchanged, so output equal to input shows the quoting survived word
  // splitting and expansion.
  for (std::string v : {"", "plain", "a b", "it's", "$(rm -rf /)", "\"q\" `x` \\ ;|&"}) {
    std::string cmd = "printf %s " + util::ShellQuote(v);
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // A zero status also shows that the shell ran the command without error.
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(out, v);
  }
}

TEST(Duration, GoTextForms) {
  struct Case {
    int64_t nanos;
    const char* text;
  };
  // Each case is printed and then parsed back, so both directions must agree. 90061 s prints as
  // 25h1m1s because hours are not folded into days, and 1500000000 ns prints as 1.5s.
  for (Case c : std::vector<Case>{{0, "0s"}, {4000000000LL, "4s"}, {60000000000LL, "1m0s"},
                                  {3600000000000LL, "1h0m0s"}, {1500000000LL, "1.5s"}, {2000000LL, "2ms"},
                                  {90061000000000LL, "25h1m1s"}}) {
    EXPECT_EQ(util::Duration{c.nanos}.String(), c.text);
    auto parsed = util::Duration::Parse(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed->nanos, c.nanos) << c.text;
  }
  EXPECT_FALSE(util::Duration::Parse("4x").ok());
  // An unknown unit and an empty text both fail to parse.
  EXPECT_FALSE(util::Duration::Parse("").ok());
}

}  // namespace
