/*
 * Runs ValidateRegistryVersion against a local HTTPS fixture whose /versions.json route is
 * scripted per test. The tests cover acceptance of a listed version, refusal for each other shape
 * of answer, a wrapped connection error and a time bound on a server that never answers. Serve
 * embeds the route response into the fixture's JSON script, so each test states only what
 * /versions.json returns.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "lab/https_fixture.h"
#include "validator/validator.h"

namespace validator {
namespace {

// Returns null when the fixture fails to start. EXPECT rather than ASSERT lets the helper return,
// so the caller's ASSERT_TRUE stops the test.
std::unique_ptr<testlab::HttpsFixture> Serve(const std::string& versionsResponse) {
  std::string err;
  auto srv = testlab::HttpsFixture::ServeScript(
      R"({"routes": {"/versions.json": )" + versionsResponse + "}}", &err);
  EXPECT_TRUE(srv) << err;
  return srv;
}

TEST(RegistryVersion, ListedVersionAccepted) {
  auto srv = Serve(R"({"json": ["2.5.1", "2.5.2", ""]})");
  ASSERT_TRUE(srv);
  util::Error err = ValidateRegistryVersion("2.5.2", srv->HostPort());
  EXPECT_FALSE(err.failed()) << err.message();
  // Exactly one request, a GET of /versions.json, is made for the validation.
  EXPECT_EQ(srv->Requests(), std::vector<std::string>{"GET /versions.json"});
  // The list holds an empty string, so an empty version is accepted too.
  EXPECT_FALSE(ValidateRegistryVersion("", srv->HostPort()).failed());
}

TEST(RegistryVersion, RefusedWithoutAnExactEntry) {
  struct Case {
    const char* name;
    std::string response;
    std::string version;
  };
  // Each case must fail with the same text naming the version. 2.5.20 does not match 2.5.2. A
  // non-200 status, a non-JSON body, a list holding a non-string, or an object all refuse, even
  // when 2.5.2 appears in them.
  for (const Case& c : std::vector<Case>{
           {"missing", R"({"json": ["2.5.1", "2.5.20"]})", "2.5.2"},
           {"status 404", R"({"status": 404, "json": ["2.5.2"]})", "2.5.2"},
           {"not json", R"({"body": "<html>2.5.2</html>"})", "2.5.2"},
           {"not strings", R"({"json": ["2.5.2", 3]})", "2.5.2"},
           {"object", R"({"json": {"2.5.2": true}})", "2.5.2"},
           {"empty version", R"({"json": ["2.5.2"]})", ""}}) {
    auto srv = Serve(c.response);
    ASSERT_TRUE(srv) << c.name;
    util::Error err = ValidateRegistryVersion(c.version, srv->HostPort());
    ASSERT_TRUE(err.failed()) << c.name;
    EXPECT_EQ(err.message(), "версия " + c.version + " не поддерживается") << c.name;
  }
}

TEST(RegistryVersion, ConnectionFailureWrapped) {
  // Start and stop a server to get a port nobody listens on.
  std::string hostPort;
  {
    auto srv = Serve(R"({"json": []})");
    ASSERT_TRUE(srv);
    hostPort = srv->HostPort();
  }
  // The port was freed when the fixture went out of scope, so the connection fails. The error
  // keeps that failure as its cause, under a prefix naming the full URL.
  util::Error err = ValidateRegistryVersion("2.5.2", hostPort);
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.message().rfind("ошибка при получении списка версий: Get \"https://" + hostPort +
                                    "/versions.json\": ",
                                0),
            0u)
      << err.message();
  EXPECT_TRUE(err.cause().failed());
}

// A server that accepts but never answers must end the call after roughly ten seconds; the bounds
// allow 9.5 to 12 seconds for timing slack.
TEST(RegistryVersion, SilentServerBoundedByTimeout) {
  auto srv = Serve(R"({"hang": true})");
  ASSERT_TRUE(srv);
  auto start = std::chrono::steady_clock::now();
  util::Error err = ValidateRegistryVersion("2.5.2", srv->HostPort());
  auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.message().rfind("ошибка при получении списка версий: ", 0), 0u) << err.message();
  EXPECT_GE(took, 9.5);
  EXPECT_LE(took, 12.0);
}

}  // namespace
}  // namespace validator
