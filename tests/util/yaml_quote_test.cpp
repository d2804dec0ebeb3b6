#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/yaml_quote.h"

namespace {

TEST(YamlNeedsQuotes, TextsThatAReaderTakesForAnotherType) {
  const std::vector<std::string> quoted = {
      "", "~", "null", "NULL", "y", "N", "yes", "No", "on", "OFF", "true", "False", "<<",
      "0", "7", "-3", "+12", "007", "089", "1_000", "0b101", "-0b1", "0B1", "0o17", "0O17", "-0o7",
      "0x1F", "0X1f", "+_1", "1.5", "-1.", ".5", "1e5", "1E+5", "+.5e-3", ".inf", "-.Inf", ".NaN",
      "1:30", "190:20:30.15", "2024-01-02", "2024-1-2T10:00:00Z", "2001-12-14 21:59:43.10 -5"};
  for (const auto& s : quoted) EXPECT_TRUE(util::YamlNeedsQuotes(s)) << '"' << s << '"';
  const std::vector<std::string> plain = {
      "abc", "10.0.0.1", "v1.2.3", "1.2.3", "0x", "0xZZ", "0b2", "-", "+", "1e", "e5", "1:60", "yesno",
      "nulls", "Yes!", "1.5s", "4s", "2024-01", "2024-01-02T10:00", "2024-01-02 x", "a:1", "*.apps.example", "192.168.0.0/16", "ip-10-0-0-1"};
  for (const auto& s : plain) EXPECT_FALSE(util::YamlNeedsQuotes(s)) << '"' << s << '"';
}

// Long texts are decided without overflowing the stack (a cluster file with a scalar of
// 30 000 digits crashed its writer while fuzzing): those made of the characters of
// numbers, dates and times are quoted, others are not.
TEST(YamlNeedsQuotes, LongTexts) {
  const size_t n = 1000000;
  for (const std::string& s : {std::string(n, '1'), "0x" + std::string(n, 'f'), "1." + std::string(n, '0') + "e5",
                               std::string(n, '1') + ":30", "2024-01-02 10:00:00." + std::string(n, '9')}) {
    EXPECT_TRUE(util::YamlNeedsQuotes(s)) << s.substr(0, 20);
  }
  for (const std::string& s : {std::string(n, 'a') + "z", std::string(n, '1') + "s", "MIIB" + std::string(n, 'A') + "=="}) {
    EXPECT_FALSE(util::YamlNeedsQuotes(s)) << s.substr(0, 20);
  }
}

}  // namespace
