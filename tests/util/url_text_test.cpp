/*
 * Table tests for splitting an endpoint into host and port, and for percent-escaping a text as a
 * URL host or as a path segment; each case checks both functions on the same input.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/url_text.h"

namespace util {
namespace {

// Brackets mark an IPv6 literal only when they are closed. Otherwise the host ends at the first
// colon, and everything after it, colons included, is the port.
TEST(Endpoint, HostAndPort) {
  struct Case {
    std::string endpoint, host, port;
  } cases[] = {
      {"10.0.0.1:6443", "10.0.0.1", "6443"},
      {"api.corp:7443", "api.corp", "7443"},
      {"[fd00::1]:6443", "fd00::1", "6443"},
      {"[fd00::1]", "fd00::1", ""},
      {"10.0.0.1", "10.0.0.1", ""},
      {"api.corp", "api.corp", ""},
      {"", "", ""},
      {"fe80::1:6443", "fe80", ":1:6443"},  // without brackets the first ':' ends the host
      {"[fd00::1", "[fd00", ":1"},           // no closing bracket: no IPv6 literal
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EndpointHost(c.endpoint), c.host) << c.endpoint;
    EXPECT_EQ(EndpointPort(c.endpoint), c.port) << c.endpoint;
  }
}

// The host form keeps brackets and ':' but escapes '@'. The path-segment form escapes the brackets
// but keeps '@'. Multibyte characters and control bytes are escaped byte by byte in uppercase hex.
TEST(URLEscape, HostAndPathSegment) {
  struct Case {
    std::string in, host, segment;
  } cases[] = {
      {"vm.corp:8480", "vm.corp:8480", "vm.corp:8480"},
      {"[fd00::1]:8480", "[fd00::1]:8480", "%5Bfd00::1%5D:8480"},
      {"vm corp/x?y#z", "vm%20corp%2Fx%3Fy%23z", "vm%20corp%2Fx%3Fy%23z"},
      {"m\xC3\xA9trics.corp", "m%C3%A9trics.corp", "m%C3%A9trics.corp"},
      {"100%\"<>\\", "100%25%22%3C%3E%5C", "100%25%22%3C%3E%5C"},
      {"a@b!$&'()*+,;=~_-.", "a%40b!$&'()*+,;=~_-.", "a@b!$&'()*+,;=~_-."},
      {std::string("a\0b\n", 4), "a%00b%0A", "a%00b%0A"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeURLHost(c.in), c.host) << c.in;
    EXPECT_EQ(EscapeURLPathSegment(c.in), c.segment) << c.in;
  }
}

}  // namespace
}  // namespace util
