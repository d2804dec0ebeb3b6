/*
 * Tests template-host preparation against a fake host that records each command and answers with
 * scripted replies. Each test builds a ClusterNode over the shared FakeHost and runs
 * PrepareTemplateHost, or calls cleanTemplate directly. It then checks the recorded commands for
 * order, counts and the exact cleanup tail. Status polling gets a zero interval and a sleep hook
 * that logs each requested pause and also writes a "(pause)" marker into the command list, so
 * pauses can be located among the commands. The agent run state is reset before and after each
 * test so that no test sees another's state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "nodeconfig/cluster_node.h"
#include "nodeconfig/fake_host.h"
#include "nodeconfig/ordd_package.h"
#include "template/template.h"
#include "util/build_settings.h"
#include "util/format.h"

namespace {

using testing_nodes::FakeHost;
using Reply = FakeHost::Reply;

// The registry without the release check: no network in these tests.
const std::string kRegistry = settings::kExemptRegistry;

// The ports text is spliced inside the JSON array brackets, so a caller passes bare objects. The
// empty default gives an empty list of ports.
std::string Facts(const std::string& os, const std::string& release, const std::string& ports = "") {
  return util::Sprintf(
      R"({"arch":"x86_64","cpucores":2,"memory":2048,"hostname":"tmpl","ipv4":"10.0.0.9","netmask":"255.255.255.0",)"
      R"("ethinterface":"eth0","operatingsystem":"%s","osrelease":"%s","kernelversion":"5.15.0-91-generic",)"
      R"("machineid":"0123456789abcdef0123456789abcdef","disks":[{"mountpoint":"/","free":1000,"total":2000}],)"
      R"("kubernetes_status":{"service_running":false,"config_present":false},"ports":[%s]})",
      os, release, ports);
}

class TemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nodeconfig::ResetOrddRunState();
    host_ = std::make_shared<FakeHost>("127.0.0.1");
    host_->On("/usr/sbin/ordd version", Reply{"Версия:  2.5.2\n", ""});  // the agent is in place
    // With this reply the ubuntu test expects no pauses at all.
    host_->On("sudo ordd node status", Reply{"synched\n", ""});
    polling_.Interval = std::chrono::milliseconds(0);
    // The hook records the pause but does not sleep, and it returns no error, so polling never
    // fails on its own.
    polling_.Sleep = [this](const util::Context&, std::chrono::milliseconds d) {
      pauses_.push_back(d);
      host_->commands.push_back("(pause)");
      return util::Error();
    };
  }
  void TearDown() override { nodeconfig::ResetOrddRunState(); }

  // The node-info reply is registered on each call, so a loop that calls SetUp and then Prepare
  // gets a fresh host with its own facts.
  util::Error Prepare(const std::string& facts) {
    host_->On("sudo ordd node info", Reply{facts, ""});
    nodeconfig::ClusterNode node(nodeconfig::NodeTypeTemplate, nodeconfig::NodeStateNotInCluster, host_);
    return template_::PrepareTemplateHost(node, kRegistry, false, "2.5.2", polling_);
  }
  // Index of the first command equal to `c` at or after `from`; -1 when absent.
  int Find(const std::string& c, int from = 0) const {
    // The search starts at from, which lets a caller look for a second occurrence after the first
    // one, as the setup-once checks do.
    for (size_t i = static_cast<size_t>(from); i < host_->commands.size(); ++i)
      if (host_->commands[i] == c) return static_cast<int>(i);
    return -1;
  }
  std::vector<std::string> After(int index) const {
    // The copy starts at the element after index, so After(clean - 1) is the tail starting at
    // clean itself.
    return {host_->commands.begin() + index + 1, host_->commands.end()};
  }

  std::shared_ptr<FakeHost> host_;
  nodeconfig::StatusPolling polling_;
  std::vector<std::chrono::milliseconds> pauses_;
};

TEST_F(TemplateTest, UbuntuPurgesCloudInitFirstAndRemovesTheLeases) {
  util::Error err = Prepare(Facts("ubuntu", "22.04 jammy"));
  ASSERT_FALSE(err) << err.message();
  const int mkdir = Find("sudo mkdir -p /etc/ordd");
  const int info = Find("sudo ordd node info");
  const int purge = Find("apt purge cloud-init -y");
  const int setup = Find("sudo ordd setup");
  ASSERT_GE(mkdir, 0);
  EXPECT_LT(mkdir, info);
  EXPECT_LT(info, purge);
  // The leases and config removal must come immediately after the purge, one command later.
  EXPECT_EQ(Find("rm -rf /etc/cloud"), purge + 1);
  EXPECT_LT(purge, setup);
  EXPECT_EQ(Find("sudo ordd setup", setup + 1), -1);  // applied once
  EXPECT_EQ(host_->files.count("/etc/ordd/nci.json"), 1u);
  EXPECT_NE(host_->files["/etc/ordd/nci.json"].content.find("cloud-init"), std::string::npos);
  const int clean = Find("cloud-init clean --logs --machine-id");
  ASSERT_GT(clean, setup);
  // The exact tail proves that nothing runs after the machine-id link is recreated.
  EXPECT_EQ(After(clean - 1), (std::vector<std::string>{
                                  "cloud-init clean --logs --machine-id", "rm /var/lib/dhcp/dhclient.*",
                                  "echo -n > /etc/machine-id", "rm /var/lib/dbus/machine-id",
                                  "ln -s /etc/machine-id /var/lib/dbus/machine-id"}));
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(TemplateTest, RedosAppliesTheBaselineTwiceAndCleansShort) {
  ASSERT_FALSE(Prepare(Facts("redos", "7.3")));
  EXPECT_EQ(Find("apt purge cloud-init -y"), -1);
  const int first = Find("sudo ordd setup");
  const int second = Find("sudo ordd setup", first + 1);
  ASSERT_GT(second, first);
  EXPECT_EQ(Find("sudo ordd setup", second + 1), -1);
  // Each pass restarts containerd between two pauses.
  EXPECT_EQ(std::count(host_->commands.begin(), host_->commands.end(), "sudo systemctl restart containerd"), 2);
  // Two passes with two pauses around each restart give four recorded pauses.
  EXPECT_EQ(pauses_.size(), 4u);
  const int restart2 = Find("sudo systemctl restart containerd", second);
  ASSERT_GT(restart2, second);
  // After the second restart there is one pause and then the short cleanup, with no lease or dbus
  // commands.
  EXPECT_EQ(After(restart2), (std::vector<std::string>{"(pause)", "cloud-init clean --logs", "echo -n > /etc/machine-id"}));
}

TEST_F(TemplateTest, CleanUpPerOperatingSystem) {
  struct Case {
    std::string os;
    std::vector<std::string> commands;
  } cases[] = {
      {"debian",
       {"cloud-init clean --logs --machine-id", "rm /var/lib/dhcp/dhclient.*", "echo -n > /etc/machine-id",
        "rm /var/lib/dbus/machine-id", "ln -s /etc/machine-id /var/lib/dbus/machine-id"}},
      {"rocky",
       {"cloud-init clean --logs", "echo -n > /etc/machine-id", "rm -f /var/lib/dbus/machine-id",
        "ln -s /etc/machine-id /var/lib/dbus/machine-id"}},
      {"Astra Linux (Orel)", {"cloud-init clean --logs", "echo -n > /etc/machine-id"}},
      {"rels", {"cloud-init clean --logs", "echo -n > /etc/machine-id"}},
  };
  for (const auto& c : cases) {
    FakeHost host;
    // Each cleanup command is made to fail, and the expected lists show the whole sequence still
    // runs.
    host.On("cloud-init", Reply{"", "exit status 1"});  // failures change nothing
    // Each case uses its own FakeHost, so host.commands holds only that OS's cleanup.
    template_::cleanTemplate(util::Context(), c.os, host);
    EXPECT_EQ(host.commands, c.commands) << c.os;
  }
}

TEST_F(TemplateTest, FailuresStopBeforeTheMachineIsChanged) {
  struct Case {
    const char* name;
    std::string facts;
    std::function<void(FakeHost&)> breakIt;
    std::string prefix;
    bool purged;
  } cases[] = {
      {"busy API port", Facts("ubuntu", "22.04 jammy", R"({"number":6443,"protocol":"tcp","interface":""})"),
       [](FakeHost&) {}, "ошибка проверки узла: ", false},
      {"unsupported release", Facts("ubuntu", "24.04 noble"), [](FakeHost&) {}, "ошибка проверки узла: ", false},
      {"agent install", Facts("ubuntu", "22.04 jammy"),
       [](FakeHost& h) {
         h.On("/usr/sbin/ordd version", Reply{"", "exit status 127"});
         h.On("sed ", Reply{"", "exit status 1"});
       },
       "не удалось установить модуль управления конфигурацией: ", false},
      {"setup", Facts("ubuntu", "22.04 jammy"), [](FakeHost& h) { h.On("sudo ordd setup", Reply{"Error: bad", ""}); },
       "не удалось подготовить узел: ", true},
      {"sync failed", Facts("ubuntu", "22.04 jammy"),
       [](FakeHost& h) { h.On("sudo ordd node status", Reply{"syncFailed", ""}); }, "не удалось подготовить узел: ",
       true},
  };
  for (const auto& c : cases) {
    // SetUp is called by hand so each case gets a new host_ and an empty command list. TearDown is
    // not run between cases, but SetUp resets the run state itself.
    SetUp();
    c.breakIt(*host_);
    util::Error err = Prepare(c.facts);
    ASSERT_TRUE(err) << c.name;
    // rfind with position 0 returns 0 only when the message starts with prefix, which makes it a
    // starts-with check.
    EXPECT_EQ(err.message().rfind(c.prefix, 0), 0u) << c.name << ": " << err.message();
    // Only the setup and sync failures happen after the cloud-init purge. The earlier failures
    // must leave it untouched.
    EXPECT_EQ(Find("apt purge cloud-init -y") >= 0, c.purged) << c.name;
    EXPECT_EQ(host_->Count("cloud-init clean"), 0) << c.name;  // left uncleaned
    EXPECT_EQ(host_->Count("echo -n > /etc/machine-id"), 0) << c.name;
  }
  // The port message names 6443 even with strict checks off.
  SetUp();
  // The check is repeated outside the loop because the loop only compares message prefixes.
  util::Error err = Prepare(Facts("ubuntu", "22.04 jammy", R"({"number":6443,"protocol":"tcp","interface":""})"));
  EXPECT_NE(err.message().find("6443"), std::string::npos) << err.message();
}

TEST_F(TemplateTest, RegistrySetterFailure) {
  nodeconfig::ClusterNode node(nodeconfig::NodeTypeTemplate, nodeconfig::NodeStateNotInCluster, host_);
  // An invalid registry address must fail before any command reaches the host, as the empty
  // command list confirms.
  util::Error err = template_::PrepareTemplateHost(node, "bad_host", false, "2.5.2", polling_);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("ошибка установки системного реестра: некорректный адрес registry bad_host", 0), 0u)
      << err.message();
  EXPECT_TRUE(host_->commands.empty());
}

}  // namespace
