// Host access under faults, on lab nodes: a node that vanishes mid-command, a slow
// link, a slow set-up, a name that never resolves, and handshakes with a server that
// answers garbage while other threads hold files.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "clusterconfig/inventory.h"
#include <libssh/libssh.h>

#include "hostremote/remote_linux_host.h"
#include "lab/e2e.h"
#include "lab/lab.h"
#include "lab/tcp_fixtures.h"
#include "nodeconfig/cluster_node.h"
#include "nodeconfig/ordd_package.h"
#include "util/build_settings.h"
#include "util/format.h"
#include "util/text.h"

// Every close() of this process, the SSH library's included, comes here first (a
// definition in the executable precedes the C library's), so the second close of a
// descriptor shows even when no other thread has reused its number meanwhile.
static std::atomic<int> g_badCloses{0};
extern "C" int close(int fd) {
  long rc = ::syscall(SYS_close, fd);
  if (rc != 0 && errno == EBADF) ++g_badCloses;
  return rc == 0 ? 0 : -1;
}

namespace hostremote {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testlab::Lab;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A temporary directory with a known-hosts file of the test.
class HostFaultsLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = fs::temp_directory_path() / ("hostfaults-" + std::to_string(::getpid()));
    fs::remove_all(tmp_);
    fs::create_directories(tmp_);
    known_ = (tmp_ / "known_hosts").string();
  }
  void TearDown() override { fs::remove_all(tmp_); }

  fs::path tmp_;
  std::string known_;
};

// Lab nodes for the test (the lab is started once per process, with the most nodes
// any test of it asked for).
class HostFaults : public HostFaultsLoopback {
 protected:
  void Need(int nodes) {
    lab_ = testlab::Shared(nodes);
    if (!lab_) {
      if (!testlab::StartError().empty()) GTEST_FAIL() << testlab::StartError();
      TESTLAB_SKIP("lab unavailable: " + testlab::SkipReason());
    }
  }

  const testlab::Node& node(size_t i) const { return lab_->node(i); }
  std::shared_ptr<RemoteLinuxHost> Host(const std::string& addr, const std::string& user = "root", int port = 22) {
    auto h = std::make_shared<RemoteLinuxHost>(addr, user, lab_->Ed25519Key(), "", known_);
    h->SystemKnownHostsPath = (tmp_ / "system_known_hosts").string();
    h->Port = port;
    return h;
  }
  std::unique_ptr<testlab::DelayProxy> Proxy(const testlab::Node& n, milliseconds delay) {
    std::string err;
    auto p = testlab::DelayProxy::Start(n.addr, 22, delay, seconds(240), &err);
    EXPECT_TRUE(p) << err;
    return p;
  }

  Lab* lab_ = nullptr;
  util::Context ctx_;
};

// A private key made for the test: the tests without nodes need no lab.
std::string NewKey() {
  ssh_key key = nullptr;
  char* text = nullptr;
  std::string out;
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) == SSH_OK &&
      ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &text) == SSH_OK)
    out = text;
  ssh_string_free_char(text);
  ssh_key_free(key);
  return out;
}

// Brings the node's link up again however the test ends.
struct LinkDown {
  const testlab::Node& n;
  bool down = false;
  Clock::time_point at{};
  void Down() {
    at = Clock::now();
    down = n.Exec("ip link set dev eth0 down") == 0;
  }
  ~LinkDown() {
    if (down) n.Exec("ip link set dev eth0 up");
  }
};

TEST_F(HostFaults, NodeThatVanishesFailsTheCommandWhileOthersFinish) {
  Need(3);
  if (!lab_) return;
  const auto& lost = node(0);
  auto host = Host(lost.addr);
  ASSERT_FALSE(host->ExecuteShellCommand(ctx_, "true").error);

  // Parallel tasks on the other nodes: commands that take a while, and file round trips.
  std::vector<std::string> othersFailed;
  std::mutex othersMutex;
  std::vector<std::thread> others;
  Clock::time_point othersEnd{};
  for (size_t i : {size_t(1), size_t(2)}) {
    others.emplace_back([&, i] {
      auto h = Host(node(i).addr);
      for (int round = 0; round < 4; ++round) {
        auto r = h->ExecuteShellCommand(ctx_, "sleep 1; hostname");
        std::istringstream in(std::string(1 << 20, char('a' + round)));
        util::Error w = h->WriteFile(ctx_, true, in, "/etc/ordd/parallel", 0600);
        auto back = h->ReadFile(ctx_, true, "/etc/ordd/parallel");
        std::lock_guard<std::mutex> lock(othersMutex);
        if (r.error || r.output != node(i).hostname + "\n") othersFailed.push_back(node(i).name + ": " + r.error.message());
        if (w) othersFailed.push_back(node(i).name + ": " + w.message());
        if (!back.ok() || back->size() != (1u << 20)) othersFailed.push_back(node(i).name + ": read back");
        othersEnd = Clock::now();
      }
    });
  }

  LinkDown link{lost};
  std::thread cut([&] {
    std::this_thread::sleep_for(seconds(2));
    link.Down();
  });
  const auto start = Clock::now();
  auto r = host->ExecuteShellCommand(ctx_, "sleep 80; echo finished");
  const auto failedAt = Clock::now();
  cut.join();
  for (auto& t : others) t.join();
  ASSERT_TRUE(link.down);
  const double detect = Seconds(failedAt - link.at);
  std::printf("dead node detected %.1f s after its link went down (others done %.1f s after the start)\n", detect,
              Seconds(othersEnd - start));

  ASSERT_TRUE(r.error) << r.output;
  EXPECT_EQ(r.output, "");
  const std::string m = r.error.message();
  std::printf("%s", m.c_str());
  EXPECT_TRUE(util::HasPrefix(m, "1 error occurred:\n\t* ошибка выполнения команды sleep 80; echo finished: ")) << m;
  EXPECT_NE(m.find(lost.addr), std::string::npos) << m;
  EXPECT_NE(m.find("нет ответа от узла"), std::string::npos) << m;
  // Within the stated bound: the node last sent something when the command started
  // (about 2 s before its link went down) and is given up once silent for 30 s.
  EXPECT_LT(detect, 31.0);
  EXPECT_GT(detect, 25.0);
  EXPECT_TRUE(othersFailed.empty()) << util::Join(othersFailed, "\n");
  EXPECT_LT(othersEnd, failedAt);

  // Once the link is back the node answers again.
  link.n.Exec("ip link set dev eth0 up");
  link.down = false;
  util::Error again;
  for (int i = 0; i < 20; ++i) {
    again = host->ExecuteShellCommand(ctx_, "true").error;
    if (!again) break;
    std::this_thread::sleep_for(milliseconds(250));
  }
  EXPECT_FALSE(again) << again.message();
}

// Writes the stand-in agent's answers for a node that passes the checks.
void HealthyNode(const testlab::Node& n) {
  const std::string ctl = n.HostPath("/var/lib/ordlab/standin");
  ASSERT_FALSE(ctl.empty());
  ASSERT_EQ(testlab::RunLocal("rm -rf " + util::ShellQuote(ctl) + " " +
                              util::ShellQuote(n.HostPath("/var/lib/ordlab/ordd.installed")) + " " +
                              util::ShellQuote(n.HostPath("/var/lib/ordlab/ordd.status.pos")) + " && mkdir -p " +
                              util::ShellQuote(ctl) + " && find " + util::ShellQuote(n.HostPath("/opt")) + " " +
                              util::ShellQuote(n.HostPath("/etc/ordd")) + " -mindepth 1 -delete"),
            0);
  std::ofstream(n.HostPath("/etc/os-release")) << "PRETTY_NAME=\"Lab\"\nID=ubuntu\nVERSION_ID=\"22.04\"\n";
  std::ofstream(ctl + "/ordd.facts") << util::Sprintf(
      R"({"arch":"x86_64","hostname":"%s","memory":16384,"cpucores":8,"ipv4":"%s","netmask":"255.255.255.0",)"
      R"("operatingsystem":"ubuntu","osrelease":"22.04 jammy","kernelversion":"5.15.0-91-generic",)"
      R"("machineid":"0123456789abcdef0123456789abcdef","disks":[{"mountpoint":"/","device":"/dev/vda1",)"
      R"("filesystem":"ext4","total":214748364800,"free":107374182400}],"ports":[],)"
      R"("kubernetes_status":{"service_running":false,"config_present":false}})",
      n.hostname, n.addr);
  n.ClearCalls();
  nodeconfig::ResetOrddRunState();
}

TEST_F(HostFaults, SlowLinkGivesNoFalseFailure) {
  Need(1);
  if (!lab_) return;
  const auto& n = node(0);
  HealthyNode(n);
  auto proxy = Proxy(n, milliseconds(150));  // 300 ms round trip
  ASSERT_TRUE(proxy);
  const int port = proxy->port();

  // The agent package the node's curl fetches, from this machine's lab address.
  std::string regErr;
  const std::string regDir = (tmp_ / "registry").string();
  auto registry = teste2e::ServeRegistry(regDir, {settings::kDefaultComponentsVersion}, &regErr, Lab::kMachineAddr);
  ASSERT_TRUE(registry) << regErr;
  ASSERT_EQ(teste2e::RecordServedPackages(*lab_, regDir), "");

  clusterconfig::Cluster c = clusterconfig::NewClusterConfig();
  c.SSHUser = Lab::kSudoUser;
  c.SSHPrivateKeyData = lab_->Ed25519Key();
  c.ServicesConfig.SystemRegistry = registry->HostPort();
  auto factory = [&](const std::string& a, const std::string& u, const std::string&) -> hostinterface::HostExecPtr {
    return Host(a, u, port);
  };
  clusterconfig::AddNodes(c, {"127.0.0.1"}, nodeconfig::NodeTypeMaster, nodeconfig::NodeStateNotInCluster, factory);
  const auto start = Clock::now();
  util::Error err = clusterconfig::CheckNodes(c);
  const auto checked = Clock::now();
  ASSERT_FALSE(err) << err.message();
  ASSERT_EQ(c.MasterNodes.size(), 1u);
  EXPECT_EQ(c.MasterNodes[0].Hostname, n.hostname);

  // A larger file both ways: SFTP over the slow link.
  std::string big(8 << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 4096) big[i] = char(i / 4096);
  auto host = Host("127.0.0.1", "root", port);
  std::istringstream in(big);
  ASSERT_FALSE(host->WriteFile(ctx_, true, in, "/etc/ordd/big", 0600));
  const auto written = Clock::now();
  auto back = host->ReadFile(ctx_, true, "/etc/ordd/big");
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_TRUE(*back == big);
  const auto end = Clock::now();
  std::printf("over a 300 ms round trip: node check %.1f s (%d connections), 8 MiB written %.1f s, read %.1f s\n",
              Seconds(checked - start), proxy->connections(), Seconds(written - checked), Seconds(end - written));
  // Everything went through the slow link: the node's checks over the one connection
  // they hold, then the write and the read over one each.
  EXPECT_EQ(proxy->connections(), 3);

  // A command that prints nothing for longer than the dead-node limit: the node
  // answers the keep-alives, so the command is neither given up nor noticed late.
  const auto silentStart = Clock::now();
  auto r = host->ExecuteShellCommand(ctx_, "sleep 32; echo done");
  const auto took = Clock::now() - silentStart;
  std::printf("silent for 32 s over the same link: done after %.1f s\n", Seconds(took));
  EXPECT_FALSE(r.error) << r.error.message();
  EXPECT_EQ(r.output, "done\n");
  EXPECT_LT(took, seconds(36));
}

TEST_F(HostFaults, ConnectionSetUpHasOneDeadline) {
  Need(1);
  if (!lab_) return;
  const auto& n = node(0);
  auto proxy = Proxy(n, milliseconds(375));
  ASSERT_TRUE(proxy);
  // The whole set-up over this link: TCP, version exchange, key exchange, authentication.
  auto h = Host("127.0.0.1", "root", proxy->port());
  auto start = Clock::now();
  auto ok = h->GetSSHClient();
  const auto full = Clock::now() - start;
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  ok.value().reset();

  // A limit of 65 % of that: the key exchange alone fits in it, and so does the
  // authentication alone, but not the set-up as a whole.
  h->ConnectTimeout = std::chrono::duration_cast<milliseconds>(full * 65 / 100);
  start = Clock::now();
  auto late = h->GetSSHClient();
  const auto took = Clock::now() - start;
  std::printf("set-up over a 750 ms round trip: %.2f s; with a limit of %.2f s it failed after %.2f s\n", Seconds(full),
              Seconds(h->ConnectTimeout), Seconds(took));
  ASSERT_FALSE(late.ok());
  EXPECT_TRUE(util::HasPrefix(late.error().message(), "ошибка подключения к узлу: ")) << late.error().message();
  EXPECT_NE(late.error().message().find("127.0.0.1:" + std::to_string(proxy->port())), std::string::npos)
      << late.error().message();
  EXPECT_LT(took, h->ConnectTimeout + milliseconds(300));
}

// A run that is cancelled while a connection is being set up does not wait for the
// set-up limit: the TCP connection to an address nothing answers at, a node whose
// banner is held back, and a set-up cancelled late (key exchange or authentication)
// all end within a few hundred milliseconds of the cancellation, with its reason.
TEST_F(HostFaults, CancelledSetUpEndsAtOnce) {
  Need(1);
  if (!lab_) return;
  const auto& n = node(0);
  auto stalled = Proxy(n, seconds(60));
  auto slow = Proxy(n, milliseconds(375));
  ASSERT_TRUE(stalled && slow);
  // How long the whole set-up takes over the slow link, to cancel it late.
  auto probe = Host("127.0.0.1", "root", slow->port());
  auto start = Clock::now();
  auto ok = probe->GetSSHClient();
  const auto full = Clock::now() - start;
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  ok.value().reset();

  struct Case {
    const char* name;
    std::string addr;
    int port;
    Clock::duration cancelAfter;
  } cases[] = {
      {"tcp connection", Lab::kUnusedAddr, 22, milliseconds(300)},
      {"banner held back", "127.0.0.1", stalled->port(), milliseconds(500)},
      {"late in the set-up", "127.0.0.1", slow->port(), full * 80 / 100},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto h = Host(tc.addr, "root", tc.port);
    util::Context ctx;
    std::thread canceller([&] {
      std::this_thread::sleep_for(tc.cancelAfter);
      ctx.Cancel();
    });
    start = Clock::now();
    auto c = h->GetSSHClient(ctx);
    const auto took = Clock::now() - start;
    canceller.join();
    std::printf("%s: cancelled after %.2f s, returned after %.2f s\n", tc.name, Seconds(tc.cancelAfter),
                Seconds(took));
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().message(), "ошибка подключения к узлу: context canceled");
    EXPECT_LT(took, tc.cancelAfter + milliseconds(400));
  }
}

// A UDP "name server" on loopback that takes queries and never answers.
struct SilentNameServer {
  int fd = -1;
  std::string addr = "127.213.7.53";
  SilentNameServer() {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    ::inet_pton(AF_INET, addr.c_str(), &a.sin_addr);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~SilentNameServer() {
    if (fd >= 0) ::close(fd);
  }
  int Queries() const {
    int n = 0;
    char buf[1500];
    while (::recv(fd, buf, sizeof buf, 0) > 0) ++n;
    return n;
  }
};

TEST_F(HostFaultsLoopback, NameResolutionCountsInTheDeadline) {
  if (::geteuid() != 0) TESTLAB_SKIP("needs root (a mount namespace for the resolver configuration)");
  SilentNameServer dns;
  ASSERT_GE(dns.fd, 0) << "udp " << dns.addr << ":53: " << std::strerror(errno);
  const std::string resolv = (tmp_ / "resolv.conf").string();
  std::ofstream(resolv) << "nameserver " << dns.addr << "\noptions timeout:30 attempts:1\n";
  const std::string keyFile = (tmp_ / "key").string();
  std::ofstream(keyFile) << NewKey();
  // The probe runs in a mount namespace of its own, where the system's resolver
  // configuration is replaced by the silent server: nothing leaves this machine.
  const std::string probe = std::string(ORDCTL_BINARY_DIR) + "/dial_probe";
  std::string out;
  int rc = testlab::RunLocal("timeout 20 unshare -m --propagation private sh -c " +
                                 util::ShellQuote("mount --bind " + util::ShellQuote(resolv) +
                                                  " /etc/resolv.conf && exec " + util::ShellQuote(probe) +
                                                  " never-answered.invalid root " + util::ShellQuote(keyFile) + " " +
                                                  util::ShellQuote(known_) + " 2000"),
                             &out);
  ASSERT_EQ(rc, 1) << out;  // 124: still waiting for the name after 20 s
  const double took = std::strtod(out.c_str(), nullptr);
  std::printf("name that never resolves, limit 2 s: failed after %.2f s\n", took);
  EXPECT_NE(out.find("\nошибка подключения к узлу: dial tcp never-answered.invalid:22: lookup never-answered.invalid: "
                     "i/o timeout\n"),
            std::string::npos)
      << out;
  EXPECT_GE(took, 1.9);
  EXPECT_LT(took, 2.5);
  EXPECT_GE(dns.Queries(), 1);  // the lookup did reach the silent server
}

TEST_F(HostFaultsLoopback, FailedHandshakesLeaveOtherDescriptorsIntact) {
  std::string err;
  auto garbage = testlab::GarbageServer::Start(4096, seconds(120), &err);
  ASSERT_TRUE(garbage) << err;

  // Files held open for the whole test, and threads that keep opening files.
  const std::string dir = (tmp_ / "files").string();
  fs::create_directories(dir);
  struct Held {
    int fd;
    ino_t ino;
  };
  std::vector<Held> held;
  for (int i = 0; i < 16; ++i) {
    int fd = ::open((dir + "/held" + std::to_string(i)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ::fstat(fd, &st);
    held.push_back({fd, st.st_ino});
  }
  // Keepers take whatever numbers come free, in bursts (a descriptor closed by
  // mistake is then most likely one of theirs), and check each is still their file.
  std::atomic<bool> stop{false};
  std::atomic<int> broken{0}, opened{0};
  std::vector<std::thread> keepers;
  for (int k = 0; k < 6; ++k) {
    keepers.emplace_back([&, k] {
      const std::string path = dir + "/keeper" + std::to_string(k);
      int base = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      struct stat own {};
      if (base < 0 || ::fstat(base, &own) != 0) {
        ++broken;
        return;
      }
      std::vector<int> burst;
      while (!stop.load()) {
        for (int i = 0; i < 32; ++i) {
          int fd = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
          if (fd >= 0) burst.push_back(fd);
        }
        opened += static_cast<int>(burst.size());
        for (int fd : burst) {
          struct stat st {};
          if (::fstat(fd, &st) != 0 || st.st_ino != own.st_ino) ++broken;
        }
        for (int fd : burst)
          if (::close(fd) != 0) ++broken;
        burst.clear();
      }
      if (::close(base) != 0) ++broken;
    });
  }

  ConnectOptions opts;
  opts.addr = "127.0.0.1";
  opts.port = garbage->port();
  opts.user = "root";
  opts.privateKey = NewKey();
  ASSERT_FALSE(opts.privateKey.empty());
  opts.knownHostsPath = known_;
  opts.systemKnownHostsPath = (tmp_ / "system_known_hosts").string();
  opts.timeout = seconds(10);
  const int badBefore = g_badCloses.load();
  std::atomic<int> failed{0};
  std::vector<std::string> odd;
  std::mutex oddMutex;
  std::vector<std::thread> dialers;
  for (int t = 0; t < 5; ++t) {
    dialers.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        auto c = SshClient::Dial(opts);
        if (!c.ok()) {
          ++failed;
          if (!util::HasPrefix(c.error().message(), "ошибка подключения к узлу: ")) {
            std::lock_guard<std::mutex> lock(oddMutex);
            odd.push_back(c.error().message());
          }
        }
      }
    });
  }
  for (auto& t : dialers) t.join();
  stop = true;
  for (auto& t : keepers) t.join();
  const int badCloses = g_badCloses.load() - badBefore;

  int heldBroken = 0;
  for (const auto& h : held) {
    struct stat st {};
    if (::fstat(h.fd, &st) != 0 || st.st_ino != h.ino) ++heldBroken;
    if (::close(h.fd) != 0) ++heldBroken;
  }
  std::printf("50 failed handshakes beside %d file opens: %d closes of a closed descriptor, %d broken descriptors "
              "in keepers, %d of %zu held files\n",
              opened.load(), badCloses, broken.load(), heldBroken, held.size());
  EXPECT_EQ(badCloses, 0);
  EXPECT_EQ(failed.load(), 50);
  EXPECT_TRUE(odd.empty()) << util::Join(odd, "\n");
  EXPECT_EQ(broken.load(), 0);
  EXPECT_EQ(heldBroken, 0);
  EXPECT_EQ(garbage->failures(), 0);
  EXPECT_EQ(garbage->served(), 50);
}

}  // namespace
}  // namespace hostremote
