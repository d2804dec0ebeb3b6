// The lab itself: nodes are isolated from the machine and from each other, stand-ins
// record their calls, and teardown leaves nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "lab/lab.h"

namespace testlab {
namespace {

std::string Ssh(const Lab& lab, const std::string& userAtHost, const std::string& cmd, int* rc = nullptr) {
  std::string out;
  int status = RunLocal(lab.SshCommand() + " " + userAtHost + " '" + cmd + "'", &out);
  if (rc) *rc = status;
  return out;
}

TEST(LabTest, NodesHaveOwnNamesAddressesAndPaths) {
  TESTLAB_REQUIRE(lab, 2);
  const Node& a = lab->node(0);
  const Node& b = lab->node(1);
  EXPECT_NE(a.addr, b.addr);
  EXPECT_EQ(Ssh(*lab, "root@" + a.addr, "hostname"), a.hostname + "\n");
  EXPECT_EQ(Ssh(*lab, "root@" + b.addr, "hostname"), b.hostname + "\n");

  // A file written on node a lands in a's directory only.
  int rc = 0;
  Ssh(*lab, "root@" + a.addr, "echo mark > /etc/ordd/lab-mark && rm -rf /etc/kubernetes/*", &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(ReadLocalFile(a.HostPath("/etc/ordd/lab-mark")), "mark\n");
  EXPECT_FALSE(std::filesystem::exists(b.HostPath("/etc/ordd/lab-mark")));
  EXPECT_FALSE(std::filesystem::exists("/etc/ordd/lab-mark"));
  EXPECT_EQ(a.HostPath("/usr/bin/true"), "");

  // Root's home is the node's own empty one (no login scripts of the machine).
  EXPECT_EQ(Ssh(*lab, "root@" + a.addr, "echo $HOME; ls -A ~"), "/root\n.ssh\n");
}

TEST(LabTest, UsersAndSudo) {
  TESTLAB_REQUIRE(lab, 1);
  const std::string addr = lab->node(0).addr;
  int rc = 0;
  EXPECT_EQ(Ssh(*lab, std::string(Lab::kSudoUser) + "@" + addr, "sudo -n id -u", &rc), "0\n");
  EXPECT_EQ(rc, 0);
  std::string out = Ssh(*lab, std::string(Lab::kPasswordSudoUser) + "@" + addr, "sudo -n true", &rc);
  EXPECT_NE(rc, 0);
  EXPECT_NE(out.find("password is required"), std::string::npos) << out;
}

TEST(LabTest, StandInRecordsCallsAndReplacesTheRealProgram) {
  TESTLAB_REQUIRE(lab, 1);
  const Node& n = lab->node(0);
  n.ClearCalls();
  int rc = 0;
  // Without root reboot refuses; as root it never returns: every SSH session of the node
  // ends (another one waiting too), as the machine goes down, while the node still takes
  // new connections.
  std::string out = Ssh(*lab, std::string(Lab::kSudoUser) + "@" + n.addr, "/sbin/reboot", &rc);
  EXPECT_EQ(rc, 1) << out;
  EXPECT_NE(out.find("Call to Reboot failed"), std::string::npos) << out;
  std::atomic<int> otherRc{-1};
  std::thread other([&] {
    int r = 0;
    Ssh(*lab, std::string(Lab::kSudoUser) + "@" + n.addr, "sleep 59.7; echo slept", &r);
    otherRc = r;
  });
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
    std::string ps;
    (void)n.Exec("pgrep --ns $$ --nslist net -fx \"sleep 59.7\"", &ps);
    if (!ps.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  out = Ssh(*lab, std::string(Lab::kSudoUser) + "@" + n.addr, "sudo reboot -f \"a b\"; echo returned", &rc);
  other.join();
  EXPECT_EQ(rc, 255) << out;
  EXPECT_EQ(out.find("returned"), std::string::npos) << out;
  EXPECT_EQ(otherRc, 255);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(Ssh(*lab, std::string(Lab::kSudoUser) + "@" + n.addr, "echo up", &rc), "up\n");
  EXPECT_EQ(rc, 0);
  auto calls = n.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].user, Lab::kSudoUser);
  EXPECT_EQ(calls[0].sudoUser, "");
  EXPECT_EQ(calls[1].user, "root");
  EXPECT_EQ(calls[1].sudoUser, Lab::kSudoUser);
  EXPECT_EQ(calls[1].program, "reboot");
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{"-f", "a\\ b"}));
  // Outside the node reboot is still the machine's own.
  EXPECT_TRUE(std::filesystem::is_symlink("/usr/sbin/reboot"));
  EXPECT_EQ(n.Exec("readlink /usr/sbin/reboot; grep -c 'Lab stand-in' /usr/sbin/reboot", &out), 0);
  EXPECT_EQ(out, "1\n");
}

TEST(LabTest, NodeRefusesToStartWhenAStandInIsMissing) {
  if (!Lab::Unavailable().empty()) TESTLAB_SKIP(Lab::Unavailable());
  // A node directory whose stand-in list names a target nothing was mounted over.
  auto dir = std::filesystem::temp_directory_path() / ("ordlab-check-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "ssh");
  std::string d = dir.string();
  // Laid out as lab.sh lays out a node directory, its check script included.
  ASSERT_EQ(RunLocal("cd '" + d + "' && : > mounts.list && : > overlays.list && echo probe > hostname && "
                     "install -m 0755 " ORDCTL_SOURCE_DIR "/tests/lab/node-check.sh node-check.sh && "
                     "printf '/usr/sbin/reboot\\t%s\\n' '" ORDCTL_SOURCE_DIR "/tests/lab/standins/reboot' > standins.list"),
            0);
  std::string out;
  int rc = RunLocal("unshare -m -u --propagation private /bin/bash " ORDCTL_SOURCE_DIR "/tests/lab/node-init.sh '" + d + "'",
                    &out);
  EXPECT_NE(rc, 0);
  EXPECT_NE(out.find("/usr/sbin/reboot"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(dir / "ssh" / "sshd.pid"));
  std::filesystem::remove_all(dir);
}

TEST(LabTest, TeardownLeavesNothing) {
  if (!Lab::Unavailable().empty()) TESTLAB_SKIP(Lab::Unavailable());
  std::string error, id, netns, dir;
  {
    auto lab = Lab::Start(1, &error);
    ASSERT_TRUE(lab) << error;
    id = lab->id();
    dir = lab->dir();
    netns = lab->node(0).netns;
    std::string out;
    RunLocal("ip netns list", &out);
    ASSERT_NE(out.find(netns), std::string::npos);
  }
  std::string out;
  RunLocal("ip netns list; ip -o link show", &out);
  EXPECT_EQ(out.find(netns), std::string::npos) << out;
  EXPECT_EQ(out.find("ol" + id), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(dir));
  RunLocal("pgrep -f '[s]shd -f " + dir + "' || true", &out);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace testlab
