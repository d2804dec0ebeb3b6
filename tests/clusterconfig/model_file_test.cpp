/*
 * Tests saving and loading the cluster model and preparing its working directory. Save writes the
 * stored fields to config.yml under workDir, and ClusterConfigFromFile or LoadClusterConfig read
 * them back. Secrets, node lists and run-time state are kept out of the file and left empty after
 * reading. Hand-edited values are checked with the setters' own messages under a common
 * parse-error prefix. The ModelWorkDir fixture runs each test inside a temporary current
 * directory. There, SetupWorkDir for a fresh run moves an earlier run's files into a subdirectory
 * named after the UTC time, and a dry run only records the path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "clusterconfig/cluster.h"
#include "clusterconfig/model_fixtures.h"
#include "clusterconfig/model_tmpdir.h"
#include "clusterconfig/workdir.h"

namespace clusterconfig {
namespace {

namespace fs = std::filesystem;

// The stream is never checked, so a missing file yields an empty string rather than an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// rfind starting at 0 compares only at position 0, so this is a prefix test that never scans the
// rest of s.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

TEST(ModelClusterFile, MatchesTheGoldenFile) {
  Cluster c = model_test::FullySetCluster();
  auto text = c.Marshal();
  ASSERT_TRUE(text.ok()) << text.error().message();
  // Any change to field order, key names or quoting in Marshal changes this text and fails the
  // comparison.
  const std::string golden = std::string(ORDCTL_SOURCE_DIR) + "/tests/clusterconfig/testdata/model_cluster_file.yml";
  EXPECT_EQ(*text, ReadAll(golden));
}

TEST(ModelClusterFile, SaveThenReadGivesBackStoredFieldsOnly) {
  test_support::TempDir tmp;
  Cluster c = model_test::FullySetCluster();
  c.workDir = tmp.path();
  ASSERT_FALSE(c.Save());

  const std::string path = tmp.path() + "/config.yml";
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // A newly created config.yml gets mode 0644.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  const std::string text = ReadAll(path);
  // None of these texts may appear in the saved file, which shows that the fields holding them are
  // not written.
  for (const char* secret : {"KEY-DATA", "tok.secret", "cahash", "enc-key", "pass-ordan", "pass-mon", "jwt-key",
                             "cs-backend", "cs-grafana", "cs-opensearch", "узел-1", "cert-bytes"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  // The file begins with controlplanehatype, and keys come from the lowercased field names, not
  // the JSON tags.
  EXPECT_EQ(text.rfind("controlplanehatype: 1\n", 0), 0u);
  EXPECT_TRUE(text.find("\nselinuxenabled: true\n") != std::string::npos);
  EXPECT_TRUE(text.find("enabledservices: []") != std::string::npos);
  EXPECT_TRUE(text.find("disablesservices: []") != std::string::npos);
  EXPECT_EQ(text.find("controlPlaneEndpoint"), std::string::npos);  // no JSON tags
  EXPECT_EQ(text.find("deploykeeaplived"), std::string::npos);

  auto back = ClusterConfigFromFile(tmp.path());
  ASSERT_TRUE(back.ok()) << back.error().message();
  const Cluster& r = *back;
  EXPECT_EQ(r.ControlplaneHAType, c.ControlplaneHAType);
  EXPECT_EQ(r.SSHPrivateKey, c.SSHPrivateKey);
  EXPECT_EQ(r.SSHUser, c.SSHUser);
  EXPECT_EQ(r.Init, c.Init);
  EXPECT_EQ(r.Join, c.Join);
  EXPECT_EQ(r.Kubelet, c.Kubelet);
  EXPECT_EQ(r.ClusterConfig, c.ClusterConfig);
  EXPECT_EQ(r.Secure, c.Secure);
  EXPECT_EQ(r.TimeZone, c.TimeZone);
  EXPECT_EQ(r.NtpServers, c.NtpServers);
  EXPECT_EQ(r.SELinuxEnabled, c.SELinuxEnabled);
  EXPECT_EQ(r.Nodes.Masters, c.Nodes.Masters);
  EXPECT_EQ(r.Nodes.Workers, c.Nodes.Workers);
  // The expected service parameters are the saved ones with the six secrets blanked, because
  // secrets are never read back.
  systemservices::params::ServiceConfigParams wantParams = c.ServicesConfig;
  wantParams.MonitoringPass = wantParams.OrdanPass = wantParams.JWTKey = "";
  wantParams.BackendAuthClientSecret = wantParams.GrafanaAuthClientSecret = wantParams.OpensearchAuthClientSecret = "";
  // The two Marshal texts match even though the secrets differ between the clusters, because
  // Marshal writes only the stored fields.
  EXPECT_EQ(r.Marshal().value(), c.Marshal().value());
  EXPECT_EQ(r.ServicesConfig.Dump().value(), wantParams.Dump().value());
  EXPECT_EQ(r.ServicesConfig.OrdanPass, "");
  EXPECT_EQ(r.ServicesConfig.JWTKey, "");
  EXPECT_EQ(r.ServicesConfig.MonitoringPass, "");
  EXPECT_EQ(r.ServicesConfig.BackendAuthClientSecret, "");
  EXPECT_EQ(r.ServicesConfig.GrafanaAuthClientSecret, "");
  EXPECT_EQ(r.ServicesConfig.OpensearchAuthClientSecret, "");
  EXPECT_TRUE(r.MasterNodes.empty());
  EXPECT_TRUE(r.WorkerNodes.empty());
  EXPECT_TRUE(r.SSHPrivateKeyData.empty());
  EXPECT_TRUE(r.bootsrapToken.empty());
  EXPECT_TRUE(r.kubeCertificateHash.empty());
  EXPECT_TRUE(r.EncryptionConfiguration.empty());
  EXPECT_FALSE(r.DryRun);
  EXPECT_FALSE(r.SkipNodeCheck);
  EXPECT_TRUE(r.certFiles.empty());
  EXPECT_EQ(r.LoggerProxy, nullptr);
  EXPECT_FALSE(r.ctx.has_value());
  // Reading sets the work directory to the directory it was given.
  EXPECT_EQ(r.GetWorkDir(), tmp.path());
}

// A zero Cluster still writes its empty lists as [], and its text read back and marshalled again
// is byte-for-byte the same.
TEST(ModelClusterFile, EmptyListsAndZeroRecordRoundTrip) {
  test_support::TempDir tmp;
  Cluster c;
  c.workDir = tmp.path();
  ASSERT_FALSE(c.Save());
  const std::string text = ReadAll(tmp.path() + "/config.yml");
  EXPECT_NE(text.find("\nntpservers: []\n"), std::string::npos) << text;
  auto back = ClusterConfigFromFile(tmp.path());
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_TRUE(back->NtpServers.empty());
  EXPECT_EQ(back->Marshal().value(), text);
}

TEST(ModelClusterFile, ReadingIgnoresUnknownKeysAndLeavesMissingOnesAtZero) {
  // Unknown keys are skipped at the top level and inside servicesconfig. sshprivatekeydata and the
  // two service secrets are present in the text but stay empty after loading.
  auto c = LoadClusterConfig(
      "future: {a: 1}\nsshuser: admin\nsshprivatekeydata: x\nservicesconfig:\n  clustername: demo\n  newkey: x\n"
      "  ordanpass: from-file\n  jwtkey: from-file\n");
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->SSHUser, "admin");
  EXPECT_EQ(c->ServicesConfig.ClusterName, "demo");
  EXPECT_EQ(c->ServicesConfig.OrdanPass, "");  // secrets are never read from the file
  EXPECT_EQ(c->ServicesConfig.JWTKey, "");
  EXPECT_EQ(c->SSHPrivateKeyData, "");
  EXPECT_EQ(c->TimeZone, "");
  EXPECT_EQ(c->ControlplaneHAType, ControlplaneType::NotSet);
  EXPECT_EQ(c->ClusterConfig, apis::kubeadm::ClusterConfiguration{});
}

TEST(ModelClusterFile, BadInputGivesParseErrorAndLeavesFilesAlone) {
  // These are an empty or comment-only document, a broken flow list, a sequence at the top, wrong
  // kinds, a negative HA type, a list or mapping given as a scalar, and a duration written as a
  // plain string instead of a mapping.
  const char* cases[] = {
      "",
      "# only a comment\n",
      "controlplanehatype: [1\n",
      "- a\n- b\n",
      "controlplanehatype: one\n",
      "controlplanehatype: -1\n",
      "secure: maybe\n",
      "ntpservers: a,b\n",
      "servicesconfig: text\n",
      "servicesconfig:\n  controlplanenodes: many\n",
      "clusterconfig:\n  apiserver:\n    certsans: 10.0.0.1\n",
      "kubelet:\n  nodestatusupdatefrequency: 4s\n",
  };
  for (const char* doc : cases) {
    auto c = LoadClusterConfig(doc);
    ASSERT_FALSE(c.ok()) << doc;
    EXPECT_TRUE(StartsWith(c.error().message(), "ошибка парсинга конфигурации: ")) << c.error().message();
  }

  // A parse error from a file leaves the file's bytes exactly as they were.
  test_support::TempDir tmp;
  std::ofstream(tmp.path() + "/config.yml") << "secure: [\n";
  auto fromFile = ClusterConfigFromFile(tmp.path());
  ASSERT_FALSE(fromFile.ok());
  EXPECT_TRUE(StartsWith(fromFile.error().message(), "ошибка парсинга конфигурации: "));
  EXPECT_EQ(ReadAll(tmp.path() + "/config.yml"), "secure: [\n");
}

// A file written by Save, then edited by hand: the replaced value must fail as its setter fails.
TEST(ModelClusterFile, HandEditedValuesAreCheckedWithTheSettersMessages) {
  Cluster c;
  c.ClusterConfig.ClusterName = "demo1";
  c.ServicesConfig.ClusterName = "demo2";
  c.ServicesConfig.SystemRegistry = "reg.example:5000";
  c.ServicesConfig.Ingress = "*.apps.example";
  c.ServicesConfig.IngressVIP = "10.1.2.3";
  // saved is a valid baseline. edited replaces only the first match of from, so the two
  // clustername keys are told apart by their values demo1 and demo2.
  const std::string saved = c.Marshal().value();
  ASSERT_TRUE(LoadClusterConfig(saved).ok());
  const auto edited = [&](const std::string& from, const std::string& to) {
    std::string text = saved;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  // The expected messages come from running the setter itself on a fresh Cluster, so they follow
  // the setters rather than a copied text.
  const auto setterMessage = [](util::Error (Cluster::*set)(const std::string&), const std::string& value) {
    Cluster fresh;
    return (fresh.*set)(value).message();
  };
  const std::string vipMessage = "validate ingress VIP error: ошибка, введите корректный адрес кластера";
  struct Case {
    std::string from, to, message;
  };
  // The ingress messages show the value without its leading "*."; the VIP refuses a short quad, a
  // hexadecimal part and an added port, all with one message.
  const std::vector<Case> cases = {
      {"clustername: demo1\n", "clustername: Bad_Name\n", setterMessage(&Cluster::SetClusterName, "Bad_Name")},
      {"clustername: demo2\n", "clustername: \"demo\\nx\"\n", setterMessage(&Cluster::SetClusterName, "demo\nx")},
      {"systemregistry: reg.example:5000\n", "systemregistry: reg_x.example\n",
       setterMessage(&Cluster::SetSystemRegistry, "reg_x.example")},
      {"systemregistry: reg.example:5000\n", "systemregistry: \"reg.example\\n[plugins]\"\n",
       setterMessage(&Cluster::SetSystemRegistry, "reg.example\n[plugins]")},
      {"ingress: \"*.apps.example\"\n", "ingress: \"*.apps..example\"\n",
       "ошибка проверки ingress, строка apps..example не является допустимым адресом ingress"},
      {"ingress: \"*.apps.example\"\n", "ingress: \"*.apps.example/x\"\n",
       "ошибка проверки ingress, строка apps.example/x не является допустимым адресом ingress"},
      {"ingressvip: 10.1.2.3\n", "ingressvip: 10.1\n", vipMessage},
      {"ingressvip: 10.1.2.3\n", "ingressvip: 0x0a.0.0.1\n", vipMessage},
      {"ingressvip: 10.1.2.3\n", "ingressvip: 10.1.2.3:80\n", vipMessage},
  };
  for (const Case& tc : cases) {
    auto got = LoadClusterConfig(edited(tc.from, tc.to));
    ASSERT_FALSE(got.ok()) << tc.to;
    EXPECT_EQ(got.error().message(), "ошибка парсинга конфигурации: " + tc.message) << tc.to;
  }

  // What the setters accept comes back as they would store it.
  auto normal = LoadClusterConfig(edited("systemregistry: reg.example:5000\n",
                                         "systemregistry: https://reg.example:5000/v2/\n"));
  ASSERT_TRUE(normal.ok()) << normal.error().message();
  // A scheme, a trailing path and slashes are stripped from the registry, leaving host:port.
  EXPECT_EQ(normal->ServicesConfig.SystemRegistry, "reg.example:5000");
  auto padded = LoadClusterConfig(edited("ingressvip: 10.1.2.3\n", "ingressvip: 010.001.002.003\n"));
  ASSERT_TRUE(padded.ok()) << padded.error().message();
  // A zero-padded quad is accepted and stored without its leading zeros.
  EXPECT_EQ(padded->ServicesConfig.IngressVIP, "10.1.2.3");
}

TEST(ModelClusterFile, MissingPathOrFileAreReported) {
  // An empty path fails before any read. A missing file's error names the full config.yml path,
  // followed by the system's reason.
  auto empty = ClusterConfigFromFile("");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(), "не задан путь для чтения конфигурации");
  test_support::TempDir tmp;
  auto missing = ClusterConfigFromFile(tmp.path());
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(StartsWith(missing.error().message(), "ошибка чтения файла " + tmp.path() + "/config.yml: "))
      << missing.error().message();
}

TEST(ModelClusterFile, FailedWriteReportsPathAndKeepsEarlierFiles) {
  test_support::TempDir tmp;
  Cluster c;
  c.workDir = tmp.path() + "/absent";
  // The parent directory is not created, so the write fails, and the message names the target
  // path.
  util::Error err = c.Save();
  ASSERT_TRUE(err.failed());
  EXPECT_TRUE(StartsWith(err.message(), "ошибка записи конфигурации в файл " + tmp.path() + "/absent/config.yml: "))
      << err.message();

  // config.yml taken by a directory: nothing is replaced, no temporary file stays behind.
  fs::create_directory(tmp.path() + "/config.yml");
  std::ofstream(tmp.path() + "/config.yml/keep") << "x";
  c.workDir = tmp.path();
  // config.yml is a non-empty directory, so Save cannot replace it; the keep file inside it must
  // be untouched.
  ASSERT_TRUE(c.Save().failed());
  EXPECT_EQ(ReadAll(tmp.path() + "/config.yml/keep"), "x");
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(tmp.path())) {
    (void)e;
    ++entries;
  }
  // The only entry left is the config.yml directory, so no temporary file from the failed Save
  // remains.
  EXPECT_EQ(entries, 1u);
}

// The existing file is mode 0600 and longer than the new text. After Save, the content equals
// exactly the new text and the mode is still 0600, so the whole file is replaced without losing
// its mode.
TEST(ModelClusterFile, RewriteReplacesContentAndKeepsMode) {
  test_support::TempDir tmp;
  const std::string path = tmp.path() + "/config.yml";
  std::ofstream(path) << "old content that is longer than the new one ........................................\n";
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  Cluster c;
  c.SSHUser = "admin";
  c.workDir = tmp.path();
  ASSERT_FALSE(c.Save());
  EXPECT_EQ(ReadAll(path), c.Marshal().value());
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// SetUp moves into a temporary directory and TearDown moves back. TearDown runs before tmp_ is
// destroyed, so the process leaves the directory before it is removed. cwd_ holds the previous
// directory for 4096 bytes of path.
class ModelWorkDir : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(cwd_, sizeof(cwd_)), nullptr);
    ASSERT_EQ(chdir(tmp_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(cwd_), 0); }
  test_support::TempDir tmp_;
  char cwd_[4096];
};

// Every entry of a directory with its content ("<dir>" for a subdirectory).
std::map<std::string, std::string> Entries(const std::string& dir) {
  // A subdirectory shows as "<dir>" and a file as its content, so whole trees can be compared as
  // maps.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    out[e.path().filename().string()] = e.is_directory() ? "<dir>" : ReadAll(e.path().string());
  return out;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  // 07777 keeps the setuid, setgid and sticky bits as well as the permissions; a failed stat gives
  // 0.
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A run's files of an earlier run, a file of the administrator's and the subdirectory
// of a run before that.
void EarlierRun(const std::string& dir) {
  // notes.txt is not one of a run's files and is expected to stay put, while the other four are
  // expected to move.
  fs::create_directories(dir + "/20200101T000000Z");
  std::ofstream(dir + "/20200101T000000Z/config.yml") << "oldest";
  for (const char* f : {"clusterconfig.yaml", "clusteradmin.conf", "config.yml", "haproxy.cfg", "notes.txt"})
    std::ofstream(dir + "/" + f) << "earlier " << f;
}

TEST_F(ModelWorkDir, FreshRunSetsAsideTheEarlierRunsFilesAndSaysWhere) {
  const std::string dir = tmp_.path() + "/wd";
  EarlierRun(dir);
  const auto before = Entries(dir);
  Cluster keep;
  // With the fresh flag false, nothing in the directory is moved.
  ASSERT_FALSE(keep.SetupWorkDir(dir, false));
  EXPECT_EQ(Entries(dir), before);

  const std::string logPath = tmp_.path() + "/log";
  std::FILE* log = std::fopen(logPath.c_str(), "w+");
  ASSERT_NE(log, nullptr);
  Cluster c;
  c.InitLogger(false, false, log);
  ASSERT_FALSE(c.SetupWorkDir(dir, true));
  EXPECT_EQ(c.GetWorkDir(), dir);
  auto after = Entries(dir);
  std::string aside;
  for (const auto& [name, content] : after)
    if (content == "<dir>" && name != "20200101T000000Z") aside = name;
  ASSERT_FALSE(aside.empty()) << "no new subdirectory";
  // The name must have the shape YYYYMMDDTHHMMSSZ: 16 characters, T at index 8, Z at index 15 and
  // digits elsewhere, for example 20240512T101502Z.
  const auto named = [](const std::string& n) {
    return n.size() == 16 && n[8] == 'T' && n[15] == 'Z' &&
           std::all_of(n.begin(), n.begin() + 8, ::isdigit) && std::all_of(n.begin() + 9, n.begin() + 15, ::isdigit);
  };
  EXPECT_TRUE(named(aside)) << aside;
  EXPECT_EQ(after, (std::map<std::string, std::string>{
                       {"20200101T000000Z", "<dir>"}, {aside, "<dir>"}, {"notes.txt", "earlier notes.txt"}}));
  // The new subdirectory is created with mode 0700.
  EXPECT_EQ(ModeOf(dir + "/" + aside), 0700u);
  EXPECT_EQ(Entries(dir + "/" + aside), (std::map<std::string, std::string>{
                                            {"clusteradmin.conf", "earlier clusteradmin.conf"},
                                            {"clusterconfig.yaml", "earlier clusterconfig.yaml"},
                                            {"config.yml", "earlier config.yml"},
                                            {"haproxy.cfg", "earlier haproxy.cfg"}}));
  EXPECT_EQ(Entries(dir + "/20200101T000000Z"), (std::map<std::string, std::string>{{"config.yml", "oldest"}}));
  std::fflush(log);
  // One log line names where the files went.
  EXPECT_EQ(ReadAll(logPath), "Файлы прежнего запуска перенесены в " + dir + "/" + aside + "\n");

  // Nothing left to set aside: no new directory, nothing said.
  ASSERT_FALSE(c.SetupWorkDir(dir, true));
  EXPECT_EQ(Entries(dir), after);
  std::fflush(log);
  EXPECT_EQ(ReadAll(logPath), "Файлы прежнего запуска перенесены в " + dir + "/" + aside + "\n");
  std::fclose(log);
}

// A dry run only learns the path: an existing directory keeps every file, a missing
// one is not made.
TEST_F(ModelWorkDir, DryRunTouchesNothing) {
  const std::string dir = tmp_.path() + "/wd";
  EarlierRun(dir);
  const auto before = Entries(dir);
  Cluster c;
  c.DryRun = true;
  ASSERT_FALSE(c.SetClusterName("demo"));
  ASSERT_FALSE(c.SetupWorkDir(dir, true));
  EXPECT_EQ(c.GetWorkDir(), dir);
  EXPECT_EQ(Entries(dir), before);
  // With an empty base, the path becomes ".<cluster name>" in the current directory; "new/sub" is
  // joined to the current directory. In a dry run neither directory is created.
  ASSERT_FALSE(c.SetupWorkDir("", true));
  EXPECT_EQ(c.GetWorkDir(), tmp_.path() + "/.demo");
  ASSERT_FALSE(c.SetupWorkDir("new/sub", true));
  EXPECT_EQ(c.GetWorkDir(), tmp_.path() + "/new/sub");
  EXPECT_FALSE(fs::exists(tmp_.path() + "/.demo"));
  EXPECT_FALSE(fs::exists(tmp_.path() + "/new"));
}

// The subdirectory is named after the time in UTC; a name already taken (by a run in
// the same second, or by anything else) is never reused, and when no name is free
// nothing is moved.
TEST_F(ModelWorkDir, SetAsideNamesAfterTheTimeAndNeverReusesAName) {
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  // tm_mon counts from zero, so 4 is May. timegm reads tm as UTC, so the expected name is
  // 20240512T101502Z in any local time zone.
  tm.tm_mon = 4;
  tm.tm_mday = 12;
  tm.tm_hour = 10;
  tm.tm_min = 15;
  tm.tm_sec = 2;
  const auto when = std::chrono::system_clock::from_time_t(timegm(&tm));
  const std::string dir = tmp_.path() + "/wd";
  fs::create_directories(dir);
  // With nothing to move, the result is an empty path and no directory is made.
  EXPECT_EQ(SetAsideEarlierRun(dir, when).value(), "");  // nothing there
  EXPECT_TRUE(fs::is_empty(dir));

  std::ofstream(dir + "/config.yml") << "first";
  EXPECT_EQ(SetAsideEarlierRun(dir, when).value(), dir + "/20240512T101502Z");
  std::ofstream(dir + "/clusteradmin.conf") << "second";
  // Any taken name counts, even a plain file. Suffixes start at -2, so with the base name taken by
  // the earlier call and -2 taken by this file, the next name is -3.
  std::ofstream(dir + "/20240512T101502Z-2") << "not a run's";
  EXPECT_EQ(SetAsideEarlierRun(dir, when).value(), dir + "/20240512T101502Z-3");
  EXPECT_EQ(Entries(dir + "/20240512T101502Z"), (std::map<std::string, std::string>{{"config.yml", "first"}}));
  EXPECT_EQ(Entries(dir + "/20240512T101502Z-3"), (std::map<std::string, std::string>{{"clusteradmin.conf", "second"}}));
  EXPECT_EQ(ReadAll(dir + "/20240512T101502Z-2"), "not a run's");

  // The base name and the suffixes -2 through -100 are now all taken. The call fails with the
  // mkdir error on the base name, and config.yml stays where it was.
  for (int i = 4; i <= 100; ++i) fs::create_directory(dir + "/20240512T101502Z-" + std::to_string(i));
  std::ofstream(dir + "/config.yml") << "third";
  auto full = SetAsideEarlierRun(dir, when);
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().message(), "ошибка создания директории для файлов прежнего запуска: mkdir " + dir +
                                        "/20240512T101502Z: File exists");
  EXPECT_EQ(ReadAll(dir + "/config.yml"), "third");
}

TEST_F(ModelWorkDir, EmptyBaseUsesHiddenDirectoryNamedAfterCluster) {
  Cluster c;
  ASSERT_FALSE(c.SetClusterName("demo"));
  ASSERT_FALSE(c.SetupWorkDir("", false));
  EXPECT_EQ(c.GetWorkDir(), tmp_.path() + "/.demo");
  struct stat st {};
  ASSERT_EQ(stat((tmp_.path() + "/.demo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mode is compared after masking out group and other write, so a common umask does not
  // change the result: the directory matches 0744 apart from those bits.
  EXPECT_EQ(st.st_mode & 0777 & ~0022u, 0744u & ~0022u);
}

TEST_F(ModelWorkDir, RelativeBaseJoinedToCurrentDirectoryWithParents) {
  Cluster c;
  // ".." is resolved in the path itself, so "a/b/../c" becomes "a/c" under the current directory,
  // and missing parents are created.
  ASSERT_FALSE(c.SetupWorkDir("a/b/../c", false));
  EXPECT_EQ(c.GetWorkDir(), tmp_.path() + "/a/c");
  EXPECT_TRUE(fs::is_directory(tmp_.path() + "/a/c"));
}

TEST_F(ModelWorkDir, CreationFailuresAreReported) {
  std::ofstream(tmp_.path() + "/file") << "x";
  Cluster c;
  // A directory cannot be made under a regular file. The error names the requested path, and the
  // work directory stays empty.
  util::Error err = c.SetupWorkDir(tmp_.path() + "/file/sub", false);
  ASSERT_TRUE(err.failed());
  EXPECT_TRUE(StartsWith(err.message(),
                         "ошибка создания рабочей директории кластера по пути " + tmp_.path() + "/file/sub: "))
      << err.message();
  EXPECT_EQ(c.GetWorkDir(), "");
}

}  // namespace
}  // namespace clusterconfig
