/*
 * Checks the free helpers that the cluster model builds on: lexical path cleaning and joining,
 * home-relative absolute paths, file and directory kind checks, host-and-port extraction from
 * URLs, address resolution and time zone name checks. Most tests run a table of input and expected
 * output through one helper and print the input on a mismatch. Tests that need real files create
 * them under a test_support::TempDir. The HOME-dependent cases pin HOME in a fixture and restore
 * it afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "clusterconfig/cluster_net.h"
#include "clusterconfig/cluster_paths.h"
#include "clusterconfig/cluster_timezone.h"
#include "clusterconfig/model_tmpdir.h"

namespace clusterconfig {
namespace {

// CleanPath works on text alone: "a/../.." gives ".." because the first ".." cancels "a" and the
// second has nothing left to cancel; "/../a" gives "/a" because ".." at the root is dropped; "~"
// is an ordinary component here, so "~/../x" gives "x".
TEST(ModelPaths, CleanAndJoinFollowLexicalRules) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "."},         {"a//b/", "a/b"},   {"./a/./b", "a/b"}, {"a/../..", ".."},
      {"/../a", "/a"},   {"/a/b/../c", "/a/c"}, {"~/../x", "x"}, {"../../a/..", "../.."},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
  // An empty second part leaves the first unchanged, and a leading slash on the second part does
  // not restart from the root.
  EXPECT_EQ(JoinPath("/home/u", ""), "/home/u");
  EXPECT_EQ(JoinPath("/home/u", "/b"), "/home/u/b");
  EXPECT_EQ(JoinPath("", ""), "");
}

// Sets HOME to a fixed value so "~" expands predictably. TearDown restores the old value, or
// unsets HOME if it was absent, so later tests see the original environment.
class ModelAbsolutePath : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* home = std::getenv("HOME");
    savedHome_ = home ? home : "";
    // A separate flag is needed because an unset HOME and an empty HOME must be restored
    // differently.
    hadHome_ = home != nullptr;
    setenv("HOME", "/srv/home/admin", 1);
  }
  void TearDown() override {
    if (hadHome_) {
      setenv("HOME", savedHome_.c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  std::string savedHome_;
  bool hadHome_ = false;
};

TEST_F(ModelAbsolutePath, HomeRelativeAbsoluteAndCurrentDirectoryCases) {
  char cwd[4096];
  // Relative inputs are expected to resolve against the working directory, so the expected strings
  // are built from it.
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  const std::string here = cwd;
  // The text after "~" is cleaned on its own, so "~/../other/key" stays under HOME. An absolute
  // path comes back unchanged and uncleaned. A relative path is cleaned and joined to the working
  // directory, except "a/~b", which the table expects under HOME.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"~", "/srv/home/admin"},
      {"~/", "/srv/home/admin"},
      {"~/keys/id_rsa", "/srv/home/admin/keys/id_rsa"},
      {"~/a/../b/./key", "/srv/home/admin/b/key"},
      {"~/../other/key", "/srv/home/admin/other/key"},
      {"/etc/../etc//ssh/", "/etc/../etc//ssh/"},
      {"keys/id", here + "/keys/id"},
      {"./keys/../id", here + "/id"},
      {"a/~b", "/srv/home/admin/a/~b"},
  };
  for (const auto& c : cases) {
    auto got = GetAbsolutePath(c.in);
    // ASSERT stops at the first case that fails to resolve, because comparing the value of a
    // failed result would be meaningless.
    ASSERT_TRUE(got.ok()) << c.in << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

TEST(ModelCheckPath, KindMismatchAndMissingPathFail) {
  test_support::TempDir tmp;
  const std::string file = tmp.path() + "/f";
  // The temporary stream writes and closes at the end of this statement, so the file exists on
  // disk before the checks run.
  std::ofstream(file) << "x";
  // The second argument selects a directory when true and a file when false; a successful check
  // converts to false.
  EXPECT_FALSE(CheckPathExist(file, false));
  EXPECT_FALSE(CheckPathExist(tmp.path(), true));
  // A kind mismatch has an exact message that names the path. A missing path is checked only by
  // prefix, because system error text follows the colon.
  util::Error dirAsFile = CheckPathExist(tmp.path(), false);
  ASSERT_TRUE(dirAsFile.failed());
  EXPECT_EQ(dirAsFile.message(), "ошибка проверки типа по пути " + tmp.path());
  util::Error fileAsDir = CheckPathExist(file, true);
  ASSERT_TRUE(fileAsDir.failed());
  EXPECT_EQ(fileAsDir.message(), "ошибка проверки типа по пути " + file);
  util::Error missing = CheckPathExist(tmp.path() + "/none", false);
  ASSERT_TRUE(missing.failed());
  EXPECT_EQ(missing.message().rfind("ошибка чтения файла по пути " + tmp.path() + "/none: ", 0), 0u)
      << missing.message();
}

// GetHostWithPort signals bad input with an empty string, not an error: a non-numeric port, a
// space, a bad percent escape, an unclosed bracket, empty text and an empty scheme all give "".
// Brackets around an IPv6 address are kept, and a non-ASCII host passes through unchanged.
TEST(ModelHostWithPort, KeepsHostAndPortDropsSchemeUserPath) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"registry.corp", "registry.corp"},
      {"registry.corp:5000", "registry.corp:5000"},
      {"https://registry.corp:5000/v2/path?q=1#f", "registry.corp:5000"},
      {"http://user:pw@reg.corp/x", "reg.corp"},
      {"10.0.0.5:443", "10.0.0.5:443"},
      {"[fe80::1]:5000", "[fe80::1]:5000"},
      {"reg.corp:port", ""},
      {"reg corp", ""},
      {"reg.corp/%zz", ""},
      {"[fe80::1", ""},
      {"", ""},
      {"://x", ""},
      {"реестр.рф", "реестр.рф"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetHostWithPort(c.in), c.want) << c.in;
}

// Address literals come back unchanged, and "localhost" is answered from the hosts file.
TEST(ModelGetIP, LiteralsAndHostsFileNames) {
  struct Case {
    std::string in, want;
  } cases[] = {{"10.0.0.5", "10.0.0.5"}, {"::1", "::1"}, {"localhost", "127.0.0.1"}};  // "127.1": model_address_test
  for (const auto& c : cases) {
    auto ip = GetIP(c.in);
    ASSERT_TRUE(ip.ok()) << c.in << ": " << ip.error().message();
    EXPECT_EQ(*ip, c.want);
  }
  auto bad = GetIP("");
  ASSERT_FALSE(bad.ok());
  // The message has two spaces before the colon because the empty name sits between them; the
  // check is a prefix match (rfind at position 0) because resolver text follows.
  EXPECT_EQ(bad.error().message().rfind("ошибка разрешения адреса  :", 0), 0u) << bad.error().message();
}

// Reads the system zone database under /usr/share/zoneinfo. The rejected names cover directories,
// a trailing slash, absolute and ".." paths, "./" and doubled slashes, a non-zone file in the tree
// and wrong letter case.
TEST(ModelTimeZone, OnlyZoneFilesOfTheDatabaseAreAccepted) {
  const std::string root = "/usr/share/zoneinfo";
  for (const char* ok : {"UTC", "Europe/Moscow", "America/Argentina/Buenos_Aires", "Etc/GMT+3"}) {
    EXPECT_FALSE(CheckTimeZoneName(root, ok)) << ok;
  }
  for (const char* bad : {"", "Mars/Base", "Europe", "Europe/", "/etc/passwd", "../../../etc/passwd",
                          "Europe/../UTC", "./UTC", "Europe//Moscow", "zone.tab", "europe/moscow"}) {
    util::Error err = CheckTimeZoneName(root, bad);
    EXPECT_TRUE(err.failed()) << bad;
  }
}

// Builds a small zone root: a file counts as a zone when its contents start with "TZif". A link
// that stays inside the root is accepted, and a link that resolves outside it is rejected even
// though its target has the TZif header.
TEST(ModelTimeZone, LinksLeavingTheRootAndNonTzifFilesAreRejected) {
  test_support::TempDir tmp;
  const std::string root = tmp.path() + "/zi";
  ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  std::ofstream(root + "/Good") << "TZif2 rest of the file";
  std::ofstream(root + "/Plain") << "not a zone";
  std::ofstream(tmp.path() + "/Outside") << "TZif2 outside";
  ASSERT_EQ(symlink("../Outside", (root + "/Escape").c_str()), 0);
  ASSERT_EQ(symlink("Good", (root + "/Alias").c_str()), 0);
  EXPECT_FALSE(CheckTimeZoneName(root, "Good"));
  EXPECT_FALSE(CheckTimeZoneName(root, "Alias"));
  EXPECT_TRUE(CheckTimeZoneName(root, "Plain").failed());
  EXPECT_TRUE(CheckTimeZoneName(root, "Escape").failed());
  util::Error err = CheckTimeZoneName(root, "Mars/Base");
  ASSERT_TRUE(err.failed());
  // An unknown name gets this exact message, with the name in quotes.
  EXPECT_EQ(err.message(), "неизвестный часовой пояс \"Mars/Base\"");
}

}  // namespace
}  // namespace clusterconfig
