/*
 * Tests the known-hosts handling: matching of host fields, the default path under HOME, checking a
 * presented key against a user file and a system file, recording new hosts, refusing changed or
 * revoked keys, ordering host-key algorithms, and recording from many threads at once. Three key
 * pairs are made once per suite with ssh-keygen and shared by every test, while each test gets a
 * fresh directory that holds both files. ssh-keygen also hashes and searches the files, so entries
 * written by either side are checked against the other. Verify returns an error value that is
 * empty when the key is accepted.
 */
#include "hostremote/known_hosts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "util/text.h"

namespace hostremote {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `cmd` through the shell with stderr merged into stdout, keeps all output in `out` when
// given, and returns the command's exit code.
int Shell(const std::string& cmd, std::string* out = nullptr) {
  std::string text;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int st = ::pclose(p);
  if (out) *out = text;
  return WEXITSTATUS(st);
}

class KnownHostsTest : public ::testing::Test {
 protected:
  // ed_ and ed2_ are distinct keys of the same type, so a test can present a same-type key that
  // differs from the recorded one.
  static void SetUpTestSuite() {
    keys_ = fs::temp_directory_path() / ("knownhosts-keys-" + std::to_string(::getpid()));
    fs::create_directories(keys_);
    ed_ = NewKey("ed25519", "ed");
    ed2_ = NewKey("ed25519", "ed2");
    rsa_ = NewKey("rsa", "rsa");
  }
  static void TearDownTestSuite() { fs::remove_all(keys_); }
  // The name depends only on the process id, so every test of one run reuses it; removing it first
  // drops what an earlier test left.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("knownhosts-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A fresh public key of `type` as it appears in a known-hosts line ("type base64").
  static HostKey NewKey(const std::string& type, const std::string& name) {
    // Generates a pair without a passphrase, then takes the first two fields of the .pub line;
    // FromBase64 must derive from the blob the same type the line names.
    std::string path = (keys_ / name).string();
    EXPECT_EQ(Shell("ssh-keygen -q -t " + type + " -N '' -f " + path), 0);
    std::istringstream pub(Read(path + ".pub"));
    std::string t, b64;
    pub >> t >> b64;
    auto k = HostKey::FromBase64(b64);
    EXPECT_TRUE(k.ok());
    EXPECT_EQ(k->type, t);
    return *k;
  }
  static std::string Line(const std::string& hosts, const HostKey& k) { return hosts + " " + k.type + " " + k.Base64() + "\n"; }
  // The user file sits in a subdirectory that tests create only when they prewrite it, so
  // recording must create it.
  std::string User() const { return (dir_ / "ssh" / "known_hosts").string(); }
  std::string System() const { return (dir_ / "system_known_hosts").string(); }

  fs::path dir_;
  static inline fs::path keys_;
  static inline HostKey ed_, ed2_, rsa_;
};

// The file follows the home directory the run is given (HOME), like every other path
// of the program; an administrator running with another home never touches the
// account's own file.
TEST(DefaultKnownHosts, FollowsHome) {
  // HOME is restored, or unset again if it was unset, before any expectation can end the test.
  const char* saved = std::getenv("HOME");
  const std::string before = saved ? saved : "";
  ASSERT_EQ(::setenv("HOME", "/tmp/other-admin-home", 1), 0);
  const std::string path = DefaultKnownHostsPath();
  if (saved) ::setenv("HOME", before.c_str(), 1); else ::unsetenv("HOME");
  EXPECT_EQ(path, "/tmp/other-admin-home/.ssh/known_hosts");
}

TEST_F(KnownHostsTest, HostPatterns) {
  struct Case {
    const char* field;
    const char* name;
    bool match;
  } cases[] = {
      {"10.0.0.1", "10.0.0.1", true},     {"10.0.0.1", "10.0.0.10", false},
      {"a,b,10.0.0.1", "10.0.0.1", true}, {"10.0.0.*", "10.0.0.7", true},
      {"10.0.0.?", "10.0.0.17", false},   {"*.lab,!bad.lab", "bad.lab", false},
      {"*.lab,!bad.lab", "good.lab", true}, {"Node1.LAB", "node1.lab", true},
      {"[10.0.0.1]:2222", "[10.0.0.1]:2222", true}, {"10.0.0.1", "[10.0.0.1]:2222", false},
      {"*", "", true},                    {"?", "", false},
      {"**.lab", "a.lab", true},          {"*a*b", "xaxaxb", true},
      {"*a*b", "xaxaxbc", false},         {"a*b*c", "abc", true},
      {"n?de*.l*b", "node1.lab", true},   {"*.lab*", "lab", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchHostField(c.field, c.name), c.match) << c.field << " " << c.name;
  // Port 22 gives the bare name; any other port gives the "[h]:port" form.
  EXPECT_EQ(KnownHostName("h", 22), "h");
  EXPECT_EQ(KnownHostName("h", 2222), "[h]:2222");
}

// A pattern of many stars that cannot match (a line of 38 bytes found while fuzzing the
// file reader took minutes for a 30-character name) is answered at once.
TEST(KnownHostPatterns, ManyStarsStayLinear) {
  // The field is "*" then 24 copies of "a*"; against 64 'a's, a final "b" can never match, which a
  // matcher that backtracks over each star explores at exponential cost, while a final "a"
  // matches.
  const std::string name(64, 'a');
  std::string field = "*";
  for (int i = 0; i < 24; ++i) field += "a*";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(MatchHostField(field + "b", name));
  EXPECT_TRUE(MatchHostField(field + "a", name));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(KnownHostsTest, HashedEntriesWrittenByOpenSsh) {
  fs::create_directories(dir_ / "ssh");
  std::ofstream(User()) << Line("10.1.1.1", ed_) << Line("[10.1.1.2]:2200", rsa_);
  // ssh-keygen -H replaces each name with a "|1|" hashed entry, so the lookups below must match
  // names that are not stored in readable form.
  ASSERT_EQ(Shell("ssh-keygen -H -f " + User()), 0);
  std::string text = Read(User());
  ASSERT_TRUE(util::HasPrefix(text, "|1|")) << text;
  KnownHosts kh(User(), System());
  EXPECT_FALSE(kh.Verify("10.1.1.1", 22, ed_));
  EXPECT_FALSE(kh.Verify("10.1.1.2", 2200, rsa_));
  // EXPECT_TRUE here means a refusal: a hashed name still counts as recorded.
  EXPECT_TRUE(kh.Verify("10.1.1.1", 22, ed2_));  // hashed and recorded: another key is refused
  EXPECT_EQ(*kh.RecordedTypes("10.1.1.1", 22), std::vector<std::string>{"ssh-ed25519"});
}

TEST_F(KnownHostsTest, NewHostIsRecordedAsOpenSshReadsIt) {
  // Construction writes nothing; the first Verify of an unknown host accepts it and appends its
  // line.
  KnownHosts kh(User(), System());  // neither the file nor its directory exists yet
  ASSERT_FALSE(kh.Verify("10.1.1.5", 22, ed_));
  EXPECT_EQ(Read(User()), Line("10.1.1.5", ed_));
  EXPECT_EQ(fs::status(User()).permissions() & fs::perms::all, fs::perms(0600));
  EXPECT_EQ(fs::status(dir_ / "ssh").permissions() & fs::perms::all, fs::perms(0700));
  std::string out;
  // ssh-keygen -F finding the host shows OpenSSH reads the new entry.
  EXPECT_EQ(Shell("ssh-keygen -F 10.1.1.5 -f " + User(), &out), 0);
  EXPECT_NE(out.find(ed_.Base64()), std::string::npos) << out;
  // Known now: verifying again adds nothing.
  ASSERT_FALSE(kh.Verify("10.1.1.5", 22, ed_));
  EXPECT_EQ(Read(User()), Line("10.1.1.5", ed_));
  // A file without a final line feed gets one before the new line.
  std::ofstream(User(), std::ios::app) << "# comment";
  ASSERT_FALSE(kh.Verify("10.1.1.6", 22, rsa_));
  // The comment line gains its line feed, so the new entry does not run into it.
  EXPECT_EQ(Read(User()), Line("10.1.1.5", ed_) + "# comment\n" + Line("10.1.1.6", rsa_));
}

TEST_F(KnownHostsTest, MismatchesAreRefused) {
  fs::create_directories(dir_ / "ssh");
  std::ofstream(User()) << Line("10.1.1.1", ed_) << Line("10.1.1.2", rsa_) << Line("10.1.1.3", ed_)
                        << "@revoked 10.1.1.3 " << ed_.type << " " << ed_.Base64() << "\n";
  const std::string before = Read(User());
  KnownHosts kh(User(), System());
  auto other = kh.Verify("10.1.1.1", 22, ed2_);
  EXPECT_EQ(other.message(), "ключ узла 10.1.1.1 (ssh-ed25519) не совпадает с записанным в " + User());
  // Only an RSA key is recorded: an Ed25519 key, even a valid one, is a mismatch.
  EXPECT_TRUE(kh.Verify("10.1.1.2", 22, ed_));
  EXPECT_EQ(kh.Verify("10.1.1.3", 22, ed_).message(), "ключ узла 10.1.1.3 (ssh-ed25519) отозван в " + User());
  // Refusals leave the user file byte for byte as it was.
  EXPECT_EQ(Read(User()), before);  // nothing recorded on refusal
}

TEST_F(KnownHostsTest, SystemFileIsReadNeverWritten) {
  std::ofstream(System()) << Line("10.2.0.1", ed_);
  KnownHosts kh(User(), System());
  EXPECT_FALSE(kh.Verify("10.2.0.1", 22, ed_));
  EXPECT_FALSE(fs::exists(User()));  // known through the system file: nothing to record
  // A key differing from the system entry is refused although the user file has no entry for the
  // host.
  EXPECT_TRUE(kh.Verify("10.2.0.1", 22, ed2_));
  EXPECT_EQ(Read(System()), Line("10.2.0.1", ed_));
}

TEST_F(KnownHostsTest, AlgorithmsPreferRecordedTypes) {
  const std::vector<std::string> def = {"ssh-ed25519",         "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
                                        "ecdsa-sha2-nistp521", "rsa-sha2-512",        "rsa-sha2-256"};
  EXPECT_EQ(HostKeyAlgorithms({}), def);
  // A recorded ssh-rsa moves both RSA signature algorithms to the front and keeps the rest in
  // default order.
  EXPECT_EQ(HostKeyAlgorithms({"ssh-rsa"}),
            (std::vector<std::string>{"rsa-sha2-512", "rsa-sha2-256", "ssh-ed25519", "ecdsa-sha2-nistp256",
                                      "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521"}));
  // Recorded types follow the default ranking, not the order given: P-384 precedes RSA there, so
  // it comes first.
  EXPECT_EQ(HostKeyAlgorithms({"ssh-rsa", "ecdsa-sha2-nistp384"})[0], "ecdsa-sha2-nistp384");
}

TEST_F(KnownHostsTest, ConcurrentRecordingKeepsTheFileWhole) {
  KnownHosts kh(User(), System());
  std::vector<std::thread> threads;
  std::vector<util::Error> errs(16);
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&, i] {
      // Half record the same new host, half record a host of their own.
      std::string host = i % 2 ? "10.3.0.1" : "10.3.1." + std::to_string(i);
      errs[i] = kh.Verify(host, 22, ed_);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& e : errs) EXPECT_FALSE(e) << e.message();
  std::istringstream in(Read(User()));
  std::string line;
  int same = 0, total = 0;
  while (std::getline(in, line)) {
    ++total;
    // Each line must end with the whole key, which fails if concurrent appends interleave.
    EXPECT_TRUE(util::HasSuffix(line, ed_.type + " " + ed_.Base64())) << line;
    if (util::HasPrefix(line, "10.3.0.1 ")) ++same;
  }
  EXPECT_EQ(same, 1);
  EXPECT_EQ(total, 9);
}

}  // namespace
}  // namespace hostremote
