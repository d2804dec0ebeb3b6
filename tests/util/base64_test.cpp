/*
 * Checks Base64Encode and Base64Decode: known encodings, including a NUL and high bytes, must
 * round trip, and malformed texts must be refused with one fixed message.
 */
#include "util/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace util {
namespace {

TEST(Base64, KnownEncodingsRoundTrip) {
  // "+/8=" uses the two characters beyond letters and digits. The three-argument std::string keeps
  // the leading NUL that a plain literal would cut off.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"\xfb\xff", "+/8="},
      {"abcd", "YWJjZA=="}, {std::string("\0\xff\x10", 3), "AP8Q"},
  };
  for (const auto& [plain, enc] : cases) {
    EXPECT_EQ(Base64Encode(plain), enc);
    auto d = Base64Decode(enc);
    ASSERT_TRUE(d.ok()) << enc;
    EXPECT_EQ(*d, plain);
  }
}

TEST(Base64, MalformedInputIsRefused) {
  // Missing or extra padding, data after padding, a foreign character, a line feed.
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm9*", "=Zm9", "YW=J", "Y", "Zm9v\n"}) {
    // Each bad text must fail on its own, so the loop asserts every one rather than stopping at
    // the first refusal.
    auto d = Base64Decode(bad);
    ASSERT_FALSE(d.ok()) << bad;
    EXPECT_EQ(d.error().message(), "некорректные данные base64");
  }
}

}  // namespace
}  // namespace util
