// RemoteLinuxHost against real sshd nodes of the test lab.
#include "hostremote/remote_linux_host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <libssh/sftp.h>

#include "hostremote/sftp_io.h"
#include "hostremote/staging.h"
#include "lab/lab.h"
#include "util/format.h"
#include "util/text.h"

namespace hostremote {
namespace {

namespace fs = std::filesystem;
using hostinterface::ErrNonRoot;
using hostinterface::ErrNotDirectory;
using hostinterface::ErrPathNotFound;
using std::chrono::steady_clock;
using testlab::Lab;

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// Lines of sshd's log that record a connection.
int Connections(const testlab::Node& n) {
  std::istringstream in(testlab::ReadLocalFile(n.dir + "/ssh/sshd.log"));
  std::string line;
  int count = 0;
  while (std::getline(in, line)) count += line.find("Connection from") != std::string::npos;
  return count;
}

// Lines of sshd's log that record a command session (not the SFTP subsystem).
int CommandSessions(const testlab::Node& n) {
  std::istringstream in(testlab::ReadLocalFile(n.dir + "/ssh/sshd.log"));
  std::string line;
  int count = 0;
  while (std::getline(in, line)) count += line.find("Starting session: command") != std::string::npos;
  return count;
}

class RemoteHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lab_ = testlab::Shared(2);
    if (!lab_) {
      if (!testlab::StartError().empty()) GTEST_FAIL() << testlab::StartError();
      TESTLAB_SKIP("lab unavailable: " + testlab::SkipReason());
    }
    tmp_ = fs::temp_directory_path() / ("hostremote-" + std::to_string(::getpid()));
    fs::remove_all(tmp_);
    fs::create_directories(tmp_);
    known_ = (tmp_ / "known_hosts").string();
    // Per-test paths on the node, removed afterwards.
    node().Exec("rm -rf /etc/ordd/*; find /root /home/ordadmin /home/ordpass -mindepth 1 -maxdepth 1 ! -name .ssh "
                "-exec rm -rf {} +");
  }
  void TearDown() override {
    if (lab_) node().Exec("rm -rf /etc/ordd/*");
    fs::remove_all(tmp_);
  }
  const testlab::Node& node(size_t i = 0) const { return lab_->node(i); }
  RemoteLinuxHost Host(const std::string& user, size_t i = 0) const {
    RemoteLinuxHost h(node(i).addr, user, lab_->Ed25519Key(), "", known_);
    h.SystemKnownHostsPath = (tmp_ / "system_known_hosts").string();
    return h;
  }
  std::string ModeOfNode(const std::string& path) const { return NodeOut("stat -c %a " + util::ShellQuote(path)); }
  std::string NodeOut(const std::string& cmd) const {
    std::string out;
    EXPECT_EQ(node().Exec("export LC_ALL=C; " + cmd, &out), 0) << cmd << ": " << out;
    return out;
  }

  Lab* lab_ = nullptr;
  fs::path tmp_;
  std::string known_;
  util::Context ctx_;
};

TEST_F(RemoteHostTest, OutputsAreJoined) {
  auto h = Host("root");
  auto r = h.ExecuteShellCommands(ctx_, {"echo a", "echo err-only >&2", "printf b"});
  ASSERT_FALSE(r.error) << r.error.message();
  EXPECT_EQ(r.output, "a\n----\n----\nb");
  auto one = h.ExecuteShellCommand(ctx_, "hostname; id -un");
  EXPECT_EQ(one.output, node().hostname + "\nroot\n");
  EXPECT_EQ(h.ExecuteShellCommands(ctx_, {}).output, "");
}

TEST_F(RemoteHostTest, FailedCommandEndsTheList) {
  auto h = Host(Lab::kSudoUser);
  auto r = h.ExecuteShellCommands(ctx_, {"echo one", "echo broken >&2; exit 3", "sudo touch /etc/ordd/third"});
  EXPECT_EQ(r.output, "");
  ASSERT_TRUE(r.error.isList());
  ASSERT_EQ(r.error.members().size(), 1u);
  EXPECT_EQ(r.error.members()[0].message(),
            "ошибка выполнения команды echo broken >&2; exit 3: exit status 3, stderr: broken\n");
  EXPECT_FALSE(fs::exists(node().HostPath("/etc/ordd/third")));

  auto last = h.ExecuteShellCommands(ctx_, {"echo one", "echo two", "false"});
  EXPECT_EQ(last.output, "one\n----\ntwo\n");
  ASSERT_TRUE(last.error);
  EXPECT_EQ(last.error.members().at(0).message(), "ошибка выполнения команды false: exit status 1, stderr: ");
}

TEST_F(RemoteHostTest, KilledCommandFails) {
  auto r = Host("root").ExecuteShellCommand(ctx_, "echo before; kill -KILL $$");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error.members().at(0).message(), "ошибка выполнения команды echo before; kill -KILL $$: signal: KILL, stderr: ");
  EXPECT_EQ(r.output, "");
}

TEST_F(RemoteHostTest, ListLongerThanTheServersSessionLimit) {
  std::vector<std::string> cmds;
  std::string want;
  for (int i = 0; i < 14; ++i) {  // sshd allows 10 sessions per connection by default
    cmds.push_back("echo " + std::to_string(i));
    want += (i ? "----\n" : "") + std::to_string(i) + "\n";
  }
  auto r = Host("root").ExecuteShellCommands(ctx_, cmds);
  EXPECT_FALSE(r.error) << r.error.message();
  EXPECT_EQ(r.output, want);
}

TEST_F(RemoteHostTest, EnvironmentPerSession) {
  auto h = Host("root");
  auto ok = h.ExecuteShellCommandWithEnvVars(ctx_, "printf '%s|%s' \"$ORD_A\" \"$ORD_B\"",
                                             {{"ORD_A", "x y"}, {"ORD_B", "it's"}});
  ASSERT_FALSE(ok.error) << ok.error.message();
  EXPECT_EQ(ok.output, "x y|it's");
  // A name the server does not accept: the command does not run.
  auto refused = h.ExecuteShellCommandsWithEnvVars(ctx_, {"touch /etc/ordd/ran"}, {{"NOT_ACCEPTED", "1"}});
  ASSERT_TRUE(refused.error);
  EXPECT_TRUE(util::HasPrefix(refused.error.members().at(0).message(),
                              "ошибка установки переменной окружения NOT_ACCEPTED: "))
      << refused.error.message();
  EXPECT_FALSE(fs::exists(node().HostPath("/etc/ordd/ran")));
}

TEST_F(RemoteHostTest, CommandsOutliveTheConnectLimit) {
  auto h = Host("root");
  h.ConnectTimeout = std::chrono::seconds(2);
  auto r = h.ExecuteShellCommand(ctx_, "sleep 2.5; echo done");
  EXPECT_FALSE(r.error) << r.error.message();
  EXPECT_EQ(r.output, "done\n");
  // The command closes its output at once and exits later: the wait for its exit
  // status is not bounded by what is left of the set-up limit.
  auto late = h.ExecuteShellCommand(ctx_, "exec >/dev/null 2>&1; sleep 3; exit 4");
  ASSERT_TRUE(late.error);
  EXPECT_EQ(late.error.members().at(0).message(),
            "ошибка выполнения команды exec >/dev/null 2>&1; sleep 3; exit 4: exit status 4, stderr: ");
}

TEST_F(RemoteHostTest, BadConnectionData) {
  RemoteLinuxHost noUser(node().addr, "", lab_->Ed25519Key(), "", known_);
  RemoteLinuxHost noAuth(node().addr, "root", "", "", known_);
  for (auto* h : {&noUser, &noAuth}) {
    EXPECT_EQ(h->ExecuteShellCommand(ctx_, "true").error.message(),
              "ошибка подключения к узлу: некорретные данные для подключения к узлу");
    EXPECT_EQ(h->CheckFileExist(ctx_, false, "/etc").message(),
              "ошибка получения информации по пути /etc: ошибка подключения к узлу: ошибка подключения к узлу: "
              "некорретные данные для подключения к узлу");
  }
}

TEST_F(RemoteHostTest, MalformedKeyFailsBeforeAnyTraffic) {
  int before = Connections(node());
  for (std::string key : {std::string("not a key"), lab_->Ed25519Key().substr(0, 200),
                          testlab::ReadLocalFile(lab_->dir() + "/client/id_ed25519.pub")}) {
    RemoteLinuxHost h(node().addr, "root", key, "", known_);
    auto start = steady_clock::now();
    auto r = h.ExecuteShellCommand(ctx_, "true");
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(util::HasPrefix(r.error.message(), "ошибка подключения к узлу: ошибка парсинга ключа : "))
        << r.error.message();
  }
  EXPECT_EQ(Connections(node()), before);
  EXPECT_FALSE(fs::exists(known_));
}

TEST_F(RemoteHostTest, EncryptedKeyIsRefused) {
  std::string path = (tmp_ / "enc").string();
  ASSERT_EQ(testlab::RunLocal("ssh-keygen -q -t ed25519 -N secret-pass -f " + path), 0);
  RemoteLinuxHost h(node().addr, "root", testlab::ReadLocalFile(path), "", known_);
  EXPECT_TRUE(util::HasPrefix(h.ExecuteShellCommand(ctx_, "true").error.message(),
                              "ошибка подключения к узлу: ошибка парсинга ключа : "));
}

TEST_F(RemoteHostTest, UnreachableAddressFailsWithinTheLimit) {
  RemoteLinuxHost h(Lab::kUnusedAddr, "root", lab_->Ed25519Key(), "", known_);
  auto start = steady_clock::now();
  auto r = h.ExecuteShellCommand(ctx_, "true");
  auto took = steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(31));
  EXPECT_TRUE(util::HasPrefix(r.error.message(), std::string("ошибка подключения к узлу: ошибка подключения к узлу: dial tcp ") +
                                                     Lab::kUnusedAddr + ":22: "))
      << r.error.message();
}

// The node's address with leading zeros reaches that node, not the address the C
// library's octal reading gives (".011" would be .9); the old forms are refused.
TEST_F(RemoteHostTest, AddressesAreReadAsDecimal) {
  const std::string& addr = node().addr;
  const size_t dot = addr.rfind('.');
  // A leading zero read as octal would lead elsewhere in the lab; a last number of three
  // digits cannot take one (four digits are refused).
  if (addr.size() - dot - 1 == 3) GTEST_SKIP() << "the node's address " << addr << " leaves no room for a leading zero";
  const std::string padded = addr.substr(0, dot + 1) + "0" + addr.substr(dot + 1);
  RemoteLinuxHost h(padded, "root", lab_->Ed25519Key(), "", known_);
  auto r = h.ExecuteShellCommand(ctx_, "hostname");
  ASSERT_FALSE(r.error) << r.error.message();
  EXPECT_EQ(r.output, node().hostname + "\n");

  RemoteLinuxHost legacy("167772165", "root", lab_->Ed25519Key(), "", known_);
  EXPECT_EQ(legacy.ExecuteShellCommand(ctx_, "true").error.message(),
            "ошибка подключения к узлу: ошибка подключения к узлу: dial tcp 167772165:22: lookup 167772165: "
            "адрес IPv4 должен состоять из четырёх десятичных чисел через точку");
}

TEST_F(RemoteHostTest, OtherAuthentication) {
  // RSA key (rsa-sha2 signatures) and password alone.
  RemoteLinuxHost rsa(node().addr, Lab::kSudoUser, lab_->RsaKey(), "", known_);
  auto r = rsa.ExecuteShellCommand(ctx_, "id -un");
  EXPECT_FALSE(r.error) << r.error.message();
  EXPECT_EQ(r.output, std::string(Lab::kSudoUser) + "\n");
  RemoteLinuxHost pw(node().addr, Lab::kSudoUser, "", lab_->Password(), known_);
  EXPECT_EQ(pw.ExecuteShellCommand(ctx_, "id -un").output, std::string(Lab::kSudoUser) + "\n");
  RemoteLinuxHost wrong(node().addr, Lab::kSudoUser, "", "wrong-password", known_);
  EXPECT_TRUE(util::HasPrefix(wrong.ExecuteShellCommand(ctx_, "true").error.message(),
                              "ошибка подключения к узлу: ошибка подключения к узлу: ssh: unable to authenticate"));
}

// What RemoteLinuxHost records is what OpenSSH records and accepts, and the other way round.
TEST_F(RemoteHostTest, HostKeyIsRecordedLikeOpenSsh) {
  auto h = Host("root");
  ASSERT_FALSE(h.ExecuteShellCommand(ctx_, "true").error);
  std::string ours = testlab::ReadLocalFile(known_);
  EXPECT_TRUE(util::HasPrefix(ours, node().addr + " ssh-ed25519 ")) << ours;
  EXPECT_EQ(ours.find('\n'), ours.size() - 1);

  std::string theirs = (tmp_ / "openssh_known_hosts").string();
  std::string ssh = "ssh -n -i " + lab_->KeyPath() + " -o BatchMode=yes -o LogLevel=ERROR -o HashKnownHosts=no" +
                    " -o GlobalKnownHostsFile=/dev/null -o UserKnownHostsFile=";
  ASSERT_EQ(testlab::RunLocal(ssh + theirs + " -o StrictHostKeyChecking=accept-new root@" + node().addr + " true"), 0);
  std::string k1 = ours.substr(ours.find(' ') + 1), k2 = testlab::ReadLocalFile(theirs);
  EXPECT_NE(k2.find(k1.substr(0, k1.size() - 1)), std::string::npos) << k2;
  // OpenSSH accepts our file as it is, refusing unknown hosts.
  EXPECT_EQ(testlab::RunLocal(ssh + known_ + " -o StrictHostKeyChecking=yes root@" + node().addr + " true"), 0);
  // Hashed by OpenSSH: still known, nothing new recorded.
  ASSERT_EQ(testlab::RunLocal("ssh-keygen -H -f " + known_), 0);
  std::string hashed = testlab::ReadLocalFile(known_);
  EXPECT_FALSE(h.ExecuteShellCommand(ctx_, "true").error);
  EXPECT_EQ(testlab::ReadLocalFile(known_), hashed);
}

TEST_F(RemoteHostTest, RecordedRsaKeyIsNegotiated) {
  std::ofstream(known_) << node().addr << " " << testlab::ReadLocalFile(node().dir + "/ssh/ssh_host_rsa_key.pub");
  std::string before = testlab::ReadLocalFile(known_);
  auto r = Host("root").ExecuteShellCommand(ctx_, "true");
  EXPECT_FALSE(r.error) << r.error.message();
  EXPECT_EQ(testlab::ReadLocalFile(known_), before);
}

TEST_F(RemoteHostTest, ChangedHostKeyIsRefused) {
  // The node's address recorded with another machine's key (node 2's).
  std::ofstream(known_) << node().addr << " " << testlab::ReadLocalFile(node(1).dir + "/ssh/ssh_host_ed25519_key.pub");
  auto h = Host("root");
  auto r = h.ExecuteShellCommand(ctx_, "touch /etc/ordd/should-not-run");
  EXPECT_EQ(r.error.message(), "ошибка подключения к узлу: ошибка подключения к узлу: ключ узла " + node().addr +
                                   " (ssh-ed25519) не совпадает с записанным в " + known_);
  EXPECT_FALSE(fs::exists(node().HostPath("/etc/ordd/should-not-run")));
  // The same through the system-wide file.
  fs::remove(known_);
  std::ofstream(h.SystemKnownHostsPath) << node().addr << " "
                                        << testlab::ReadLocalFile(node(1).dir + "/ssh/ssh_host_ed25519_key.pub");
  EXPECT_TRUE(h.ExecuteShellCommand(ctx_, "true").error);
  std::ofstream(h.SystemKnownHostsPath) << node().addr << " "
                                        << testlab::ReadLocalFile(node().dir + "/ssh/ssh_host_ed25519_key.pub");
  EXPECT_FALSE(h.ExecuteShellCommand(ctx_, "true").error);
  EXPECT_FALSE(fs::exists(known_));
}

TEST_F(RemoteHostTest, ConcurrentTasksRecordOnce) {
  std::vector<std::thread> ts;
  std::vector<util::Error> errs(8);
  for (int i = 0; i < 8; ++i) {
    ts.emplace_back([&, i] { errs[i] = Host("root", i % 2).ExecuteShellCommand(ctx_, "true").error; });
  }
  for (auto& t : ts) t.join();
  for (const auto& e : errs) EXPECT_FALSE(e) << e.message();
  std::istringstream in(testlab::ReadLocalFile(known_));
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u) << testlab::ReadLocalFile(known_);
}

TEST_F(RemoteHostTest, WriteAsRootCreatesDirectories) {
  auto h = Host("root");
  std::istringstream in("content\n");
  ASSERT_FALSE(h.WriteFile(ctx_, true, in, "/etc/ordd/a/b/file.conf", 0640));
  EXPECT_EQ(NodeOut("stat -c '%U:%G %a' /etc/ordd/a/b/file.conf; cat /etc/ordd/a/b/file.conf"),
            "root:root 640\ncontent\n");
}

TEST_F(RemoteHostTest, WriteWithSudoEndsOwnedByRoot) {
  auto h = Host(Lab::kSudoUser);
  const std::string path = "/etc/ordd/dir with space/it's a \"file\" $(touch x).json";
  std::string data = RandomBytes(200000, 7);
  std::istringstream in(data);
  auto err = h.WriteFile(ctx_, true, in, path, 0600);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(NodeOut("stat -c '%U:%G %a' " + util::ShellQuote(path)), std::string("root:") + Lab::kSudoUser + " 600\n");
  EXPECT_EQ(testlab::ReadLocalFile(node().HostPath(path)), data);
  EXPECT_EQ(NodeOut("ls -A /home/ordadmin; ls /etc/ordd"), ".ssh\ndir with space\n");

  auto back = h.ReadFile(ctx_, true, path);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, data);
  EXPECT_EQ(NodeOut("ls -A /home/ordadmin"), ".ssh\n");
}

TEST_F(RemoteHostTest, StagingNeverTouchesTheAccountsOwnFiles) {
  // A file of the same base name already in the account's home stays as it is.
  ASSERT_EQ(node().Exec("echo mine > /home/ordadmin/nci.json && chown ordadmin /home/ordadmin/nci.json"), 0);
  ASSERT_EQ(node().Exec("echo secret > /etc/ordd/nci.json && chmod 600 /etc/ordd/nci.json"), 0);
  auto h = Host(Lab::kSudoUser);
  auto read = h.ReadFile(ctx_, true, "/etc/ordd/nci.json");
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(*read, "secret\n");
  std::istringstream in("new\n");
  ASSERT_FALSE(h.WriteFile(ctx_, true, in, "/etc/ordd/nci.json", 0644));
  EXPECT_EQ(NodeOut("cat /home/ordadmin/nci.json /etc/ordd/nci.json; ls -A /home/ordadmin"),
            "mine\nnew\n.ssh\nnci.json\n");
}

TEST_F(RemoteHostTest, SudoWithPasswordFailsAndLeavesNothing) {
  auto h = Host(Lab::kPasswordSudoUser);
  std::istringstream in("x");
  auto err = h.WriteFile(ctx_, true, in, "/etc/ordd/pw", 0644);
  EXPECT_TRUE(util::HasPrefix(err.message(), "ошибка перемещения файла по пути /etc/ordd/pw: 1 error occurred:\n\t* "
                                             "ошибка выполнения команды sudo mkdir '/etc/ordd' -p: exit status 1, stderr: "))
      << err.message();
  EXPECT_FALSE(fs::exists(node().HostPath("/etc/ordd/pw")));
  EXPECT_EQ(NodeOut("ls -A /home/ordpass"), ".ssh\n");
  auto rd = h.ReadFile(ctx_, true, "/etc/shadow");
  EXPECT_FALSE(rd.ok());
  EXPECT_TRUE(util::HasPrefix(rd.error().message(), "ошибка создания временного файла по пути : ошибка создания временного файла по пути /home/ordpass/.ordctl-"))
      << rd.error().message();
  EXPECT_EQ(NodeOut("ls -A /home/ordpass"), ".ssh\n");
}

TEST_F(RemoteHostTest, RootOnlyFileReadLeavesNoCopy) {
  ASSERT_EQ(node().Exec("printf 'top secret' > /etc/ordd/root-only && chmod 600 /etc/ordd/root-only"), 0);
  auto h = Host(Lab::kSudoUser);
  auto plain = h.ReadFile(ctx_, false, "/etc/ordd/root-only");
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().message(), "ошибка чтения удаленного файла по пути /etc/ordd/root-only: permission denied");
  auto r = h.ReadFile(ctx_, true, "/etc/ordd/root-only");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, "top secret");
  EXPECT_EQ(NodeOut("ls -A /home/ordadmin"), ".ssh\n");
  // The read fails after the copy was made (the local file cannot take the data): the copy goes too.
  auto err = h.CopyFileFromHost(ctx_, true, "/etc/ordd/root-only", "/dev/full");
  EXPECT_TRUE(util::HasPrefix(err.message(), "ошибка записи в локальный файл по пути /dev/full: ")) << err.message();
  EXPECT_EQ(NodeOut("ls -A /home/ordadmin"), ".ssh\n");
  // A missing file: no copy either.
  EXPECT_FALSE(h.ReadFile(ctx_, true, "/etc/ordd/missing").ok());
  EXPECT_EQ(NodeOut("ls -A /home/ordadmin"), ".ssh\n");
}

TEST_F(RemoteHostTest, FilesWrittenAndReadTogetherOverTwoConnections) {
  auto h = Host(Lab::kSudoUser);
  const std::vector<hostinterface::FileToWrite> files = {
      {"/etc/ordd/many/a.key", "KEY", 0600},
      {"/etc/ordd/many/sub/b.crt", "CERT", 0644},
      {"/proc/version", "refused", 0644},  // the move fails; the next file still goes
      {"/etc/ordd/many/c", "", 0640},
  };
  const std::vector<std::string> modes = {"600", "644", "", "640"};
  int before = Connections(node());
  auto written = h.WriteFiles(ctx_, true, files);
  // One SFTP session and one SSH connection for every move, however many files.
  EXPECT_EQ(Connections(node()) - before, 2);
  ASSERT_EQ(written.size(), files.size());
  for (size_t i : {0u, 1u, 3u}) {
    ASSERT_FALSE(written[i]) << files[i].path << ": " << written[i].message();
    EXPECT_EQ(testlab::ReadLocalFile(node().HostPath(files[i].path)), files[i].content);
    EXPECT_EQ(NodeOut("stat -c '%a %U' " + files[i].path), modes[i] + " root\n");
  }
  EXPECT_TRUE(util::HasPrefix(written[2].message(), "ошибка перемещения файла по пути /proc/version: "))
      << written[2].message();
  EXPECT_EQ(NodeOut("ls -A /home/ordadmin"), ".ssh\n");  // no staging copy left behind

  before = Connections(node());
  auto read = h.ReadFiles(ctx_, true, {"/etc/ordd/many/a.key", "/etc/ordd/missing", "/etc/ordd/many/sub/b.crt"});
  EXPECT_EQ(Connections(node()) - before, 2);
  ASSERT_EQ(read.size(), 3u);
  ASSERT_TRUE(read[0].ok()) << read[0].error().message();
  EXPECT_EQ(*read[0], "KEY");
  EXPECT_FALSE(read[1].ok());
  ASSERT_TRUE(read[2].ok()) << read[2].error().message();
  EXPECT_EQ(*read[2], "CERT");
  EXPECT_EQ(NodeOut("ls -A /home/ordadmin"), ".ssh\n");

  // Nothing to do: no connection at all.
  before = Connections(node());
  EXPECT_TRUE(h.WriteFiles(ctx_, true, {}).empty());
  EXPECT_TRUE(h.ReadFiles(ctx_, true, {}).empty());
  EXPECT_EQ(Connections(node()), before);
}

// Files put in place as root: every move of a batch in one command session, where
// one file alone takes a session for each of its three steps; reading a batch of
// root-only files likewise.
TEST_F(RemoteHostTest, BatchMovesFilesInPlaceInOneSession) {
  auto h = Host(Lab::kSudoUser);
  std::vector<hostinterface::FileToWrite> files;
  for (int i = 0; i < 6; ++i) files.push_back({"/etc/ordd/batch/d" + std::to_string(i % 2) + "/f" + std::to_string(i), "x" + std::to_string(i), 0640});
  int before = CommandSessions(node());
  auto written = h.WriteFiles(ctx_, true, files);
  EXPECT_EQ(CommandSessions(node()) - before, 1);
  ASSERT_EQ(written.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    ASSERT_FALSE(written[i]) << files[i].path << ": " << written[i].message();
    EXPECT_EQ(NodeOut("cat " + files[i].path + "; stat -c ' %a %U' " + files[i].path), files[i].content + " 640 root\n");
  }
  EXPECT_EQ(NodeOut("ls -A /home/ordadmin"), ".ssh\n");

  // Reading them back: the copies for the account made in one session as well, and
  // removed in one more.
  std::vector<std::string> paths;
  for (const auto& f : files) paths.push_back(f.path);
  NodeOut("chmod 600 /etc/ordd/batch/d0/*");
  before = CommandSessions(node());
  auto read = h.ReadFiles(ctx_, true, paths);
  EXPECT_EQ(CommandSessions(node()) - before, 2);
  ASSERT_EQ(read.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(read[i].ok()) << paths[i] << ": " << read[i].error().message();
    EXPECT_EQ(*read[i], files[i].content);
  }
  EXPECT_EQ(NodeOut("ls -A /home/ordadmin"), ".ssh\n");

  before = CommandSessions(node());
  std::istringstream one("single");
  ASSERT_FALSE(h.WriteFile(ctx_, true, one, "/etc/ordd/batch/single", 0600));
  EXPECT_EQ(CommandSessions(node()) - before, 3);
}

TEST_F(RemoteHostTest, ContentSurvivesExactly) {
  auto h = Host("root");
  for (size_t size : {size_t(0), size_t(1), size_t(32767), size_t(32768), size_t(32769), size_t(5 * 1024 * 1024 + 13)}) {
    std::string data = RandomBytes(size, unsigned(size));
    std::istringstream in(data);
    ASSERT_FALSE(h.WriteFile(ctx_, false, in, "/etc/ordd/blob", 0644)) << size;
    EXPECT_EQ(testlab::ReadLocalFile(node().HostPath("/etc/ordd/blob")), data) << size;
    auto back = h.ReadFile(ctx_, false, "/etc/ordd/blob");
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, data) << size;
  }
  // The server refuses writes (device full) while several are in flight.
  std::string big = RandomBytes(4 * 1024 * 1024, 9);
  std::istringstream full(big);
  EXPECT_EQ(h.WriteFile(ctx_, false, full, "/dev/full", 0666).message(),
            "ошибка записи в файл на узле по пути /dev/full: failure");
  {
    // On one session: after the refused writes every answer was taken, so the
    // session goes on answering in step.
    auto s = h.GetSFTPClient();
    ASSERT_TRUE(s.ok()) << s.error().message();
    sftp_file f = sftp_open((*s)->raw(), "/dev/full", O_WRONLY, 0);
    ASSERT_NE(f, nullptr);
    std::istringstream again(big);
    EXPECT_EQ(SftpWriteAll(**s, f, again).message(), "failure");
    EXPECT_EQ(sftp_close(f), SSH_OK);
    sftp_attributes a = sftp_stat((*s)->raw(), "/etc/ordd/blob");
    EXPECT_NE(a, nullptr);
    if (a) sftp_attributes_free(a);
  }
  // A file whose size the server does not know in advance.
  auto mounts = h.ReadFile(ctx_, false, "/proc/self/mountinfo");
  ASSERT_TRUE(mounts.ok());
  EXPECT_NE(mounts->find(" /etc/ordd "), std::string::npos);
}

TEST_F(RemoteHostTest, CopyFilesBothWays) {
  std::string local = (tmp_ / "src file 'q'").string(), back = (tmp_ / "back").string();
  std::string data = RandomBytes(3 * 1024 * 1024 + 5, 3);
  std::ofstream(local, std::ios::binary) << data;
  fs::permissions(local, fs::perms(0750));
  for (const char* user : {"root", Lab::kSudoUser}) {
    auto h = Host(user);
    const std::string remote = "/etc/ordd/copy of 'it'";
    ASSERT_FALSE(h.CopyFileToHost(ctx_, local, remote)) << user;
    EXPECT_EQ(NodeOut("stat -c '%U %a' " + util::ShellQuote(remote)), "root 750\n") << user;
    auto err = h.CopyFileFromHost(ctx_, true, remote, back);
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(testlab::ReadLocalFile(back), data);
    node().Exec("rm -f " + util::ShellQuote(remote));
  }
  auto h = Host("root");
  EXPECT_TRUE(util::HasPrefix(h.CopyFileToHost(ctx_, (tmp_ / "none").string(), "/etc/ordd/x").message(),
                              "ошибка чтения файла по пути " + (tmp_ / "none").string() + ": "));
  ASSERT_EQ(node().Exec("echo x > /etc/ordd/x"), 0);
  EXPECT_TRUE(util::HasPrefix(h.CopyFileFromHost(ctx_, false, "/etc/ordd/x", (tmp_ / "no/dir").string()).message(),
                              "ошибка создания локального файла по пути "));
  EXPECT_EQ(h.CopyFileFromHost(ctx_, false, "/etc/ordd/missing", back).message(),
            "ошибка чтения удаленного файла по пути /etc/ordd/missing: file does not exist");
}

TEST_F(RemoteHostTest, FailedCopyFromHostKeepsTheLocalFile) {
  const std::string local = (tmp_ / "kept").string();
  std::ofstream(local) << "earlier content\n";
  // The connection fails (the node's address recorded with another machine's key),
  // and the remote file is missing: the local file stays as it was in both cases.
  std::ofstream(known_) << node().addr << " " << testlab::ReadLocalFile(node(1).dir + "/ssh/ssh_host_ed25519_key.pub");
  auto h = Host("root");
  const std::string refused = h.CopyFileFromHost(ctx_, false, "/etc/hostname", local).message();
  EXPECT_TRUE(util::HasPrefix(refused, "ошибка подключения к узлу: ")) << refused;
  EXPECT_NE(refused.find("не совпадает с записанным"), std::string::npos) << refused;
  EXPECT_EQ(testlab::ReadLocalFile(local), "earlier content\n");
  fs::remove(known_);
  EXPECT_EQ(h.CopyFileFromHost(ctx_, false, "/etc/ordd/missing", local).message(),
            "ошибка чтения удаленного файла по пути /etc/ordd/missing: file does not exist");
  EXPECT_TRUE(util::HasPrefix(Host(Lab::kSudoUser).CopyFileFromHost(ctx_, true, "/etc/ordd/missing", local).message(),
                              "ошибка создания временного файла по пути : "));
  EXPECT_EQ(testlab::ReadLocalFile(local), "earlier content\n");
  EXPECT_EQ(NodeOut("ls -A /home/ordadmin"), ".ssh\n");
}

// While a 0600 file is written over one readable by all, no moment shows new content
// under the old mode: not the target, not a staged copy in the account's home.
TEST_F(RemoteHostTest, OverwriteNeverShowsContentUnderAWiderMode) {
  const std::string path = "/etc/ordd/join-token";
  const std::string local = node().HostPath(path);
  const std::string home = node().HostPath("/home/ordadmin");
  const std::string data = RandomBytes(48 << 20, 11);
  for (const char* user : {"root", Lab::kSudoUser}) {
    ASSERT_EQ(node().Exec("printf old > " + path + " && chmod 644 " + path), 0);
    std::atomic<bool> done{false};
    std::vector<std::string> seen;
    std::thread watch([&] {
      auto look = [&](const std::string& p) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0) return;
        const bool oldContent = st.st_size == 3 || st.st_size == 0;
        if ((st.st_mode & 077) != 0 && !oldContent && seen.size() < 5) {
          char what[64];
          std::snprintf(what, sizeof what, " mode %o size %lld", unsigned(st.st_mode & 07777), (long long)st.st_size);
          seen.push_back(p + what);
        }
      };
      while (!done.load()) {
        look(local);
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(home, ec))
          if (util::HasPrefix(e.path().filename().string(), ".ordctl-")) look(e.path().string());
      }
    });
    std::istringstream in(data);
    util::Error err = Host(user).WriteFile(ctx_, true, in, path, 0600);
    done = true;
    watch.join();
    ASSERT_FALSE(err) << user << ": " << err.message();
    EXPECT_EQ(ModeOfNode(path), "600\n") << user;
    EXPECT_TRUE(seen.empty()) << user << ": " << util::Join(seen, "\n");
    EXPECT_TRUE(testlab::ReadLocalFile(local) == data) << user;
  }
  // An ordinary user's write clears set-id bits, so they are set once the content is in.
  std::istringstream in("#!/bin/sh\n");
  ASSERT_FALSE(Host(Lab::kSudoUser).WriteFile(ctx_, false, in, "/home/ordadmin/tool", 06750));
  EXPECT_EQ(ModeOfNode("/home/ordadmin/tool"), "6750\n");
}

TEST_F(RemoteHostTest, ExistenceChecks) {
  ASSERT_EQ(node().Exec("mkdir -p /etc/ordd/d && touch /etc/ordd/f && ln -s d /etc/ordd/link"), 0);
  auto h = Host("root");
  EXPECT_FALSE(h.CheckDirectoryExist(ctx_, true, "/etc/ordd/d"));
  EXPECT_FALSE(h.CheckDirectoryExist(ctx_, false, "/etc/ordd/link"));
  EXPECT_EQ(h.CheckDirectoryExist(ctx_, false, "/etc/ordd/none"), ErrPathNotFound);
  auto notDir = h.CheckDirectoryExist(ctx_, false, "/etc/ordd/f");
  EXPECT_EQ(notDir.message(), "ошибка - путь /etc/ordd/f не является директорией");
  EXPECT_TRUE(util::Is(notDir, ErrNotDirectory));
  EXPECT_FALSE(h.CheckFileExist(ctx_, false, "/etc/ordd/f"));
  EXPECT_EQ(h.CheckFileExist(ctx_, false, "/etc/ordd/d").message(), "ошибка - путь /etc/ordd/d является директорией");
  EXPECT_EQ(h.CheckFileExist(ctx_, false, "/etc/ordd/none").message(),
            "ошибка получения информации по пути /etc/ordd/none: ошибка чтения удаленного файла по пути /etc/ordd/none: "
            "file does not exist");

  // asRoot as another user: ErrNonRoot without connecting (the address answers nothing).
  RemoteLinuxHost away(Lab::kUnusedAddr, Lab::kSudoUser, lab_->Ed25519Key(), "", known_);
  auto start = steady_clock::now();
  auto e1 = away.CheckFileExist(ctx_, true, "/etc/ordd/f");
  auto e2 = away.CheckDirectoryExist(ctx_, true, "/etc/ordd/d");
  EXPECT_LT(steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_TRUE(util::Is(e1, ErrNonRoot));
  EXPECT_EQ(e1.message(), "ошибка получения информации по пути /etc/ordd/f: пользователь не является root");
  EXPECT_TRUE(util::Is(e2, ErrNonRoot));
}

TEST_F(RemoteHostTest, Identity) {
  auto h = Host(Lab::kSudoUser);
  EXPECT_FALSE(h.IsRoot());
  EXPECT_TRUE(Host("root").IsRoot());
  EXPECT_EQ(h.GetManagementAddr(), node().addr);
  EXPECT_EQ(h.GetManagementAddress(), node().addr);
  EXPECT_EQ(h.GetUser(), Lab::kSudoUser);
}


// A command under a context that ends meanwhile is cut at once: the channel closes and
// the command on the node is stopped; the next command of the list does not run.
TEST_F(RemoteHostTest, CancelledCommandEndsPromptly) {
  auto h = Host(Lab::kSudoUser);
  util::Context ctx;
  std::thread cancel([ctx] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ctx.Cancel();
  });
  const auto start = steady_clock::now();
  auto r = h.ExecuteShellCommands(ctx, {"sleep 40; echo late", "touch /home/ordadmin/second"});
  const auto took = steady_clock::now() - start;
  cancel.join();
  EXPECT_LT(took, std::chrono::seconds(3));
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error.members().at(0).message(), "ошибка выполнения команды sleep 40; echo late: context canceled, stderr: ");
  EXPECT_EQ(NodeOut("ls -A /home/ordadmin"), ".ssh\n");
  // Nothing starts under a context that has ended.
  auto after = h.ExecuteShellCommand(ctx, "touch /home/ordadmin/after");
  EXPECT_EQ(after.error.message(), "context canceled");
  std::istringstream in("x");
  EXPECT_EQ(h.WriteFile(ctx, true, in, "/etc/ordd/after", 0644).message(), "context canceled");
  EXPECT_EQ(NodeOut("ls -A /home/ordadmin; ls /etc/ordd"), ".ssh\n");
}

// The process knows each staging copy while it exists; what an operation could not
// remove, the sweep removes over a connection of its own.
TEST_F(RemoteHostTest, StagingCopiesAreKnownUntilRemoved) {
  auto h = Host(Lab::kSudoUser);
  const ConnectOptions opts{node().addr, 22, Lab::kSudoUser, lab_->Ed25519Key(), "", known_,
                            (tmp_ / "system_known_hosts").string()};
  auto& registry = StagingRegistry::Process();
  std::istringstream in("content");
  ASSERT_FALSE(h.WriteFile(ctx_, true, in, "/etc/ordd/staged", 0600));
  ASSERT_TRUE(h.ReadFile(ctx_, true, "/etc/ordd/staged").ok());
  auto batch = h.ReadFiles(ctx_, true, {"/etc/ordd/staged", "/etc/ordd/missing"});
  EXPECT_TRUE(batch.at(0).ok());
  EXPECT_TRUE(registry.Live(opts).empty());

  // Copies left on the node (a lost connection): the sweep removes them, not the others.
  ASSERT_EQ(node().Exec("cd /home/ordadmin && touch .ordctl-00aa-nci.json .ordctl-00bb-ca.key own.txt && "
                        "chown ordadmin .ordctl-00aa-nci.json own.txt"), 0);
  registry.Add(opts, "/home/ordadmin/.ordctl-00aa-nci.json");
  registry.Add(opts, "/home/ordadmin/.ordctl-00bb-ca.key");  // root's: rm -f in the account's home does
  EXPECT_EQ(registry.Live(opts).size(), 2u);
  const auto start = steady_clock::now();
  registry.Sweep();
  EXPECT_LT(steady_clock::now() - start, kStagingSweepLimit);
  EXPECT_EQ(NodeOut("ls -A /home/ordadmin"), ".ssh\nown.txt\n");
  EXPECT_TRUE(registry.Live(opts).empty());

  // A host that does not answer: its copies stay known, and the sweep keeps its limit.
  ConnectOptions away = opts;
  away.addr = "10.213.7.250";
  registry.Add(away, "/home/ordadmin/.ordctl-00cc-x");
  const auto start2 = steady_clock::now();
  registry.Sweep();
  EXPECT_LT(steady_clock::now() - start2, kStagingSweepConnect + std::chrono::seconds(2));
  EXPECT_EQ(registry.Live(away), std::vector<std::string>{"/home/ordadmin/.ordctl-00cc-x"});
  registry.Forget(away, "/home/ordadmin/.ordctl-00cc-x");
}

// Descriptors this process holds now.
int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Every operation gives back what it opened (connection, channels, SFTP session), on
// success and on failure alike: at a hundred nodes a leak of one connection per
// operation is thousands of descriptors.
TEST_F(RemoteHostTest, OperationsReleaseTheirDescriptors) {
  auto root = Host("root");
  auto sudo = Host(Lab::kSudoUser);
  auto denied = Host(Lab::kSudoUser);
  denied.Password = "wrong";
  denied.PrivateKey.clear();
  ASSERT_FALSE(root.ExecuteShellCommand(ctx_, "true").error);  // libraries and key files loaded once
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"command", [&] { EXPECT_FALSE(root.ExecuteShellCommand(ctx_, "echo x").error); }},
      {"failed command", [&] { EXPECT_TRUE(sudo.ExecuteShellCommands(ctx_, {"true", "exit 3"}).error); }},
      {"write as root", [&] {
         std::istringstream in("content");
         EXPECT_FALSE(sudo.WriteFile(ctx_, true, in, "/etc/ordd/fd.txt", 0644));
       }},
      {"batch write", [&] {
         auto errs = sudo.WriteFiles(ctx_, true, {{"/etc/ordd/a", "a", 0600}, {"/etc/ordd/b", "b", 0600}});
         for (const auto& e : errs) EXPECT_FALSE(e) << e.message();
       }},
      {"batch read", [&] {
         auto read = sudo.ReadFiles(ctx_, true, {"/etc/ordd/a", "/etc/ordd/missing"});
         ASSERT_EQ(read.size(), 2u);
         EXPECT_TRUE(read[0]);
         EXPECT_FALSE(read[1]);
       }},
      {"missing file", [&] { EXPECT_FALSE(root.ReadFile(ctx_, false, "/etc/ordd/none")); }},
      {"existence", [&] {
         auto err = root.CheckFileExist(ctx_, true, "/etc/ordd/a");
         EXPECT_FALSE(err) << err.message();
         EXPECT_TRUE(root.CheckDirectoryExist(ctx_, true, "/etc/ordd/a"));
       }},
      {"refused login", [&] { EXPECT_TRUE(denied.ExecuteShellCommand(ctx_, "true").error); }},
  };
  for (const auto& [name, run] : cases) {
    const int before = OpenDescriptors();
    run();
    EXPECT_EQ(OpenDescriptors(), before) << name;
  }
}

// Copies older than this run go; this run's and the account's own files stay.
TEST_F(RemoteHostTest, StaleStagingCopiesOfAnEarlierRunAreRemoved) {
  ASSERT_EQ(node().Exec("cd /home/ordadmin && touch -d '2001-02-03 04:05' .ordctl-0011-old .ordctl-0022-older && "
                        "touch .ordctl-0033-current own.txt && touch -d '2001-02-03' own-old.txt"), 0);
  auto r = Host(Lab::kSudoUser).ExecuteShellCommand(ctx_, hostinterface::RemoveStaleStagingCommand());
  ASSERT_FALSE(r.error) << r.error.message();
  EXPECT_EQ(NodeOut("ls -A /home/ordadmin"), ".ordctl-0033-current\n.ssh\nown-old.txt\nown.txt\n");
}

// The operations of one step on one node, over the connection the step holds: each
// kind of operation, as the account with sudo, costs no connection set-up of its own;
// another thread's operations keep theirs; once the hold is dropped nothing of it
// stays open and operations dial one each again.
TEST_F(RemoteHostTest, HeldConnectionServesEveryOperationOfAStep) {
  auto h = Host(Lab::kSudoUser);
  ASSERT_FALSE(h.ExecuteShellCommand(ctx_, "true").error);  // libraries and key files loaded once
  const int fds = OpenDescriptors();
  int before = Connections(node());
  {
    auto held = h.HoldConnection();
    ASSERT_TRUE(held);
    EXPECT_EQ(h.HoldConnection(), held);  // held again on this thread: the same connection
    auto one = h.ExecuteShellCommand(ctx_, "echo one");
    EXPECT_FALSE(one.error) << one.error.message();
    EXPECT_EQ(one.output, "one\n");
    auto failed = h.ExecuteShellCommands(ctx_, {"true", "exit 3", "touch /tmp/never"});
    EXPECT_NE(failed.error.message().find("ошибка выполнения команды exit 3: exit status 3"), std::string::npos)
        << failed.error.message();
    std::istringstream in("held");
    auto err = h.WriteFile(ctx_, true, in, "/etc/ordd/held/one", 0600);
    ASSERT_FALSE(err) << err.message();
    auto errs = h.WriteFiles(ctx_, true, {{"/etc/ordd/held/a", "a", 0640}, {"/proc/version", "refused", 0644}});
    ASSERT_EQ(errs.size(), 2u);
    EXPECT_FALSE(errs[0]) << errs[0].message();
    EXPECT_TRUE(util::HasPrefix(errs[1].message(), "ошибка перемещения файла по пути /proc/version: ")) << errs[1].message();
    auto read = h.ReadFile(ctx_, true, "/etc/ordd/held/one");
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, "held");
    auto many = h.ReadFiles(ctx_, true, {"/etc/ordd/held/a", "/etc/ordd/missing"});
    ASSERT_EQ(many.size(), 2u);
    ASSERT_TRUE(many[0]) << many[0].error().message();
    EXPECT_EQ(*many[0], "a");
    EXPECT_FALSE(many[1]);
    EXPECT_TRUE(util::Is(h.CheckDirectoryExist(ctx_, false, "/etc/ordd/missing"), ErrPathNotFound));
    const std::string local = (tmp_ / "copied").string();
    err = h.CopyFileFromHost(ctx_, true, "/etc/ordd/held/one", local);
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(testlab::ReadLocalFile(local), "held");
    EXPECT_EQ(Connections(node()) - before, 1);

    std::string other;
    std::thread([&] { other = h.ExecuteShellCommand(ctx_, "echo other").output; }).join();
    EXPECT_EQ(other, "other\n");
    EXPECT_EQ(Connections(node()) - before, 2);
  }
  EXPECT_EQ(NodeOut("test -e /tmp/never || echo absent; stat -c '%a %U' /etc/ordd/held/one /etc/ordd/held/a"),
            "absent\n600 root\n640 root\n");
  EXPECT_EQ(NodeOut("ls -A /home/ordadmin"), ".ssh\n");  // no staging copy left behind
  EXPECT_EQ(OpenDescriptors(), fds);
  before = Connections(node());
  EXPECT_FALSE(h.ExecuteShellCommand(ctx_, "true").error);
  EXPECT_FALSE(h.ExecuteShellCommand(ctx_, "true").error);
  EXPECT_EQ(Connections(node()) - before, 2);
}

// A held connection the node has closed since its last use (its SSH server's process
// for it killed) is dialled again by the next operation, command or file transfer,
// which then succeeds; a command cut while it runs is not run a second time.
TEST_F(RemoteHostTest, HeldConnectionClosedByTheNodeIsDialledAgain) {
  // Only the SSH server's processes holding this node's established connections: the
  // lab node shares the machine's process table, so they are found by their sockets.
  auto cut = [&] {
    NodeOut("for p in $(ss -Htnp state established '( sport = :22 )' | grep -o 'pid=[0-9]*' | cut -d= -f2 | sort -u); "
            "do kill -9 $p; done");
  };
  NodeOut("rm -f /tmp/ran-once");
  auto h = Host(Lab::kSudoUser);
  auto held = h.HoldConnection();
  ASSERT_EQ(h.ExecuteShellCommand(ctx_, "echo a").output, "a\n");
  int before = Connections(node());
  cut();
  auto b = h.ExecuteShellCommand(ctx_, "echo b");
  EXPECT_FALSE(b.error) << b.error.message();
  EXPECT_EQ(b.output, "b\n");
  EXPECT_EQ(Connections(node()) - before, 1);

  std::istringstream in("after");
  cut();
  auto err = h.WriteFile(ctx_, true, in, "/etc/ordd/redial", 0600);
  EXPECT_FALSE(err) << err.message();
  auto read = h.ReadFile(ctx_, true, "/etc/ordd/redial");
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, "after");
  EXPECT_EQ(Connections(node()) - before, 2);

  // Cut while the command runs (once its first half is seen on the node): it fails,
  // and that half ran once.
  std::thread killer([&] {
    const auto limit = steady_clock::now() + std::chrono::seconds(20);
    while (node().Exec("test -e /tmp/ran-once") != 0 && steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cut();
  });
  auto r = h.ExecuteShellCommand(ctx_, "echo x >> /tmp/ran-once; sleep 5; echo y >> /tmp/ran-once");
  killer.join();
  EXPECT_TRUE(r.error);
  EXPECT_EQ(NodeOut("cat /tmp/ran-once; rm -f /tmp/ran-once"), "x\n");
  EXPECT_EQ(h.ExecuteShellCommand(ctx_, "echo c").output, "c\n");
}

}  // namespace
}  // namespace hostremote
