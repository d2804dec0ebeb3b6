// `ordctl template` prepares the machine it runs on, so it runs only inside a lab
// node, after the lab checked that the paths it wipes (/etc/machine-id, /var/lib/dbus,
// /var/lib/dhcp, /etc/cloud) and the programs it calls (apt, cloud-init, the agent)
// are the node's own. The registry listens on the lab's own address.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "lab/e2e.h"
#include "lab/https_fixture.h"
#include "lab/lab.h"
#include "util/build_settings.h"
#include "util/text.h"

namespace {

using teste2e::RunResult;
using testlab::RunLocal;

// Runs `ordctl template` inside a one-node lab and checks which programs the node ran, in what
// order, and which identity files it wiped or kept. SetUp starts the lab, serves a registry on the
// lab address with the package version, records the served packages, copies the program into the
// node and snapshots this machine's identity. TearDown compares against that snapshot, so a run
// that touched this machine fails. Each test calls Prepare, then Run, then reads the node's call
// log through Calls and Index.
constexpr char kLabAddr[] = "10.213.7.1";  // this machine on the lab network

// Joins the command line, exit status and both streams into one failure message.
std::string Describe(const RunResult& r) {
  return r.commandLine + "\nstatus " + std::to_string(r.status) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

// extraPorts is spliced inside the ports array right after the SSH entry, so it must start with a
// comma, as the 6443 entry in BusyApiPortFailsTheCheckAndChangesNothing does.
std::string Facts(const std::string& os, const std::string& release, const std::string& extraPorts = "") {
  return R"({"arch":"x86_64","cpucores":2,"memory":4096,"hostname":"tmpl1","ipv4":"10.213.7.99",)"
         R"("netmask":"255.255.255.0","ethinterface":"eth0","operatingsystem":")" +
         os + R"(","osrelease":")" + release +
         R"(","kernelversion":"5.15.0-91-generic","machineid":"0123456789abcdef0123456789abcdef",)"
         R"("disks":[{"device":"/dev/vda1","filesystem":"ext4","free":10737418240,"mountpoint":"/","total":21474836480}],)"
         R"("kubernetes_status":{"config_present":false,"service_running":false},)"
         R"("ports":[{"interface":"10.213.7.99","number":22,"protocol":"tcp"})" +
         extraPorts + R"(],"rootvolumesize":21474836480})";
}

// The identity files of this machine, to prove a run in a node left them alone.
std::string MachineIdentity() {
  std::string out;
  // Errors are folded into the output with 2>&1, so a missing file still yields text that the
  // later comparison can match.
  RunLocal("sha256sum /etc/machine-id; stat -c '%F %s %Y' /etc/machine-id /var/lib/dbus/machine-id 2>&1; "
           "ls -la /var/lib/dhcp /etc/cloud 2>&1",
           &out);
  return out;
}

class TemplateE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips with the lab's reason before anything is created, so TearDown finds empty members.
    if (std::string why = testlab::Lab::Unavailable(); !why.empty()) TESTLAB_SKIP(why);
    std::string err;
    lab_ = testlab::Lab::Start(1, &err, "tmpl");
    ASSERT_TRUE(lab_) << err;
    char tmpl[] = "/tmp/template-e2e-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    base_ = tmpl;
    // The registry is rooted under base_ and offers only the build's own version, which the
    // install call checks below rely on.
    registry_ = teste2e::ServeRegistry(base_ + "/registry", {settings::kOrdctlVersion}, &err, kLabAddr);
    ASSERT_TRUE(registry_) << err;
    ASSERT_EQ(teste2e::RecordServedPackages(*lab_, base_ + "/registry"), "");
    program_ = teste2e::CopyProgramIntoNode(node(), teste2e::Env::DefaultProgram(), &err);
    ASSERT_FALSE(program_.empty()) << err;
    // Taken last, so TearDown compares only when SetUp got this far; otherwise identity_ stays
    // empty.
    identity_ = MachineIdentity();
  }
  void TearDown() override {
    // Whatever the run did, this machine's identity is untouched.
    if (!identity_.empty()) {
      EXPECT_EQ(MachineIdentity(), identity_);
    }
    registry_.reset();
    lab_.reset();
    // The prefix check keeps an empty base_ from a failed SetUp from deleting anything.
    if (base_.rfind("/tmp/template-e2e-", 0) == 0) RunLocal("rm -rf " + util::ShellQuote(base_));
  }

  const testlab::Node& node() const { return lab_->node(0); }

  // The node's own files: its os-release, agent facts, and an identity to wipe.
  void Prepare(const std::string& osReleaseId, const std::string& facts) {
    std::ofstream(node().HostPath("/etc/os-release")) << "NAME=\"Lab " << osReleaseId << "\"\nID=" << osReleaseId
                                                      << "\n";
    std::string out;
    // Every identity file gets known content, so a wipe shows as size 0 and an untouched id as 33
    // bytes (32 digits plus newline). The DHCP directory holds a lease and an unrelated file, to
    // tell a lease wipe from emptying the whole directory.
    const std::string script =
        "set -e; mkdir -p /var/lib/ordlab/standin /etc/cloud/cloud.cfg.d; "
        "echo 0123456789abcdef0123456789abcdef > /etc/machine-id; "
        "echo 0123456789abcdef0123456789abcdef > /var/lib/dbus/machine-id; "
        "echo lease > /var/lib/dhcp/dhclient.eth0.leases; echo other > /var/lib/dhcp/keep.conf; "
        "echo 'datasource_list: [NoCloud]' > /etc/cloud/cloud.cfg; echo x > /etc/cloud/cloud.cfg.d/90.cfg";
    ASSERT_EQ(node().Exec(script, &out), 0) << out;
    if (!facts.empty()) std::ofstream(node().HostPath("/var/lib/ordlab/standin/ordd.facts")) << facts << "\n";
    // Clearing last keeps Prepare's own commands out of the log, so Calls sees only the program's
    // run.
    node().ClearCalls();
  }

  RunResult Run(std::chrono::seconds limit = std::chrono::seconds(150)) {
    return teste2e::RunInNode(node(), program_, {"template", "--registry", registry_->HostPort()}, limit);
  }

  // "program args..." of every stand-in call, in order.
  std::vector<std::string> Calls() const {
    std::vector<std::string> out;
    for (const auto& c : node().Calls()) {
      std::string line = c.program;
      for (const auto& a : c.args) line += " " + a;
      out.push_back(line);
    }
    return out;
  }
  // Gives the position of the first exact match, or -1 when the call never happened.
  int Index(const std::vector<std::string>& calls, const std::string& call) const {
    auto it = std::find(calls.begin(), calls.end(), call);
    return it == calls.end() ? -1 : static_cast<int>(it - calls.begin());
  }
  bool Exists(const std::string& nodePath) const {
    struct stat st {};
    // lstat reports a symlink itself, even one whose target is gone.
    return lstat(node().HostPath(nodePath).c_str(), &st) == 0;
  }
  off_t Size(const std::string& nodePath) const {
    struct stat st {};
    // Returns -1 for a missing file, so it is never confused with a file emptied to 0.
    return stat(node().HostPath(nodePath).c_str(), &st) == 0 ? st.st_size : -1;
  }

  std::unique_ptr<testlab::Lab> lab_;
  std::unique_ptr<testlab::HttpsFixture> registry_;
  std::string base_, program_, identity_;
};

const std::string kDoneOut = "Подготовка узла\nПодготовка узла завершена \nИз ВМ можно создать шаблон\n";

TEST_F(TemplateE2E, UbuntuPurgesCloudInitFirstAndWipesTheIdentity) {
  Prepare("ubuntu", "");  // the agent reports the lab's own Ubuntu 22.04 facts
  RunResult r = Run();
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.out, kDoneOut);
  const auto calls = Calls();
  const int install = Index(calls, "apt-get -y install -f /opt/ordand_" + std::string(settings::kOrdctlVersion) +
                                       "_amd64.deb");
  const int info = Index(calls, "ordd node info");
  const int purge = Index(calls, "apt purge cloud-init -y");
  const int setup = Index(calls, "ordd setup");
  const int clean = Index(calls, "cloud-init clean --logs --machine-id");
  // Asserted first, because the order checks below would otherwise compare against -1.
  ASSERT_GE(install, 0) << util::Join(calls, "\n");
  EXPECT_LT(install, info);
  EXPECT_LT(info, purge);
  EXPECT_LT(purge, setup);
  EXPECT_LT(setup, clean);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ordd setup"), 1);
  EXPECT_EQ(calls.back(), "cloud-init clean --logs --machine-id");

  // The baseline is in place; the identity is gone.
  struct stat st {};
  ASSERT_EQ(stat(node().HostPath("/etc/ordd/nci.json").c_str(), &st), 0);
  // The 07777 mask keeps the setuid, setgid and sticky bits as well, so the file must be exactly
  // owner read/write.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_FALSE(Exists("/etc/cloud/cloud.cfg"));
  EXPECT_FALSE(Exists("/etc/cloud/cloud.cfg.d"));
  EXPECT_FALSE(Exists("/var/lib/dhcp/dhclient.eth0.leases"));
  EXPECT_TRUE(Exists("/var/lib/dhcp/keep.conf"));
  // Ubuntu empties the machine id and turns the D-Bus id into a link to it.
  EXPECT_EQ(Size("/etc/machine-id"), 0);
  std::string link;
  ASSERT_EQ(node().Exec("readlink /var/lib/dbus/machine-id", &link), 0) << link;
  EXPECT_EQ(link, "/etc/machine-id\n");
}

TEST_F(TemplateE2E, RedosAppliesTheBaselineTwiceAndCleansShort) {
  Prepare("redos", Facts("redos", "7.3"));
  RunResult r = Run();
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.out, kDoneOut);
  const auto calls = Calls();
  EXPECT_GE(Index(calls, "yum install -y /opt/ordand-" + std::string(settings::kOrdctlVersion) + "-1.el7.x86_64.rpm"), 0)
      << util::Join(calls, "\n");
  EXPECT_EQ(Index(calls, "apt purge cloud-init -y"), -1);
  // On RedOS the baseline and the containerd restart each run twice, and the final clean omits
  // --machine-id.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ordd setup"), 2);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "systemctl restart containerd"), 2);
  EXPECT_EQ(calls.back(), "cloud-init clean --logs");
  EXPECT_EQ(Index(calls, "cloud-init clean --logs --machine-id"), -1);
  // Only the machine identifier is emptied.
  EXPECT_EQ(Size("/etc/machine-id"), 0);
  EXPECT_TRUE(Exists("/var/lib/dhcp/dhclient.eth0.leases"));
  EXPECT_TRUE(Exists("/etc/cloud/cloud.cfg"));
  // 33 bytes is the id Prepare wrote, so the D-Bus copy is untouched here.
  EXPECT_EQ(Size("/var/lib/dbus/machine-id"), 33);
}

TEST_F(TemplateE2E, BusyApiPortFailsTheCheckAndChangesNothing) {
  // A listener on 6443 with an empty interface is added to the facts' ports, so the node check
  // should fail.
  Prepare("ubuntu", Facts("ubuntu", "22.04 jammy", R"(,{"interface":"","number":6443,"protocol":"tcp"})"));
  RunResult r = Run(std::chrono::seconds(60));
  EXPECT_EQ(r.status, 1) << Describe(r);
  EXPECT_EQ(r.out, "Подготовка узла\n");
  // rfind(prefix, 0) == 0 tests that the error text, after the node-contact lines are trimmed,
  // starts with this chain of messages.
  EXPECT_EQ(teste2e::AfterFirstContact(r.err).rfind(
                "Error: ошибка подготовки шаблона вм: не удалось подготовить узел: ошибка проверки узла: ", 0),
            0u)
      << r.err;
  EXPECT_NE(r.err.find("6443"), std::string::npos) << r.err;
  const auto calls = Calls();
  EXPECT_GE(Index(calls, "ordd node info"), 0);
  EXPECT_EQ(Index(calls, "apt purge cloud-init -y"), -1);
  EXPECT_EQ(Index(calls, "ordd setup"), -1);
  // The identity is still the 33 bytes Prepare wrote, so the failed check stopped the run before
  // any wipe.
  EXPECT_EQ(Size("/etc/machine-id"), 33);
  EXPECT_TRUE(Exists("/etc/cloud/cloud.cfg"));
  EXPECT_TRUE(Exists("/var/lib/dhcp/dhclient.eth0.leases"));
}

// A node whose own paths are not in place: nothing runs.
TEST_F(TemplateE2E, NodeWithoutItsOwnPathsRunsNothing) {
  Prepare("ubuntu", "");
  std::string out;
  // Inside the node only: its /var/lib/dhcp mount goes, so the path would be the machine's.
  ASSERT_EQ(node().Exec("umount /var/lib/dhcp", &out), 0) << out;
  RunResult r = Run(std::chrono::seconds(30));
  // The run is expected to end with status -1, unlike the status 1 of a failed node check, and the
  // node must record no call at all.
  EXPECT_EQ(r.status, -1);
  EXPECT_NE(r.err.find("/var/lib/dhcp"), std::string::npos) << r.err;
  EXPECT_TRUE(node().Calls().empty());
}

}  // namespace
