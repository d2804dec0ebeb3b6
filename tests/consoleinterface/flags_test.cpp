// The options of install and remove, parsed by the real command tree, turned into a record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "clusterconfig/model_tmpdir.h"
#include "cmd/cli_fixture.h"
#include "consoleinterface/binary_version.h"
#include "consoleinterface/flags.h"

namespace consoleinterface {
namespace {

using clusterconfig::Cluster;
using clusterconfig::ControlplaneType;

// The registry the version check leaves alone, so no test leaves this machine.
const char kExemptRegistry[] = "--registry=dev-registry.ordan.example";

// Outcome of one parse. rc is the command's exit status, and it holds -1 only until RunCli
// reports. cluster is filled only when parsing succeeded; otherwise error holds the refusal's
// message.
struct Parsed {
  int rc = -1;
  std::optional<Cluster> cluster;
  std::string error;
};

// `ordctl install cluster ARGS` with the install flow replaced by the parsing alone.
Parsed ParseInstall(std::vector<std::string> args, bool interactive = false) {
  Parsed p;
  cmdtest::FakeFlows flows;
  // The fake flow's run hook parses inside the real command, after the command tree has bound the
  // options. It records a refusal in p instead of returning it. It captures p and interactive by
  // reference, so it must run before ParseInstall returns.
  flows.onRun = [&] {
    auto c = ParseInstallClusterFlags(interactive);
    if (c) p.cluster = std::move(*c);
    else p.error = c.error().message();
  };
  // These words are put before the case's own arguments, so every case parses after the exempt
  // registry option.
  args.insert(args.begin(), {"install", "cluster", kExemptRegistry});
  // Because a refusal is only recorded in p.error, the command itself can still exit with 0 when
  // parsing fails. The refusal tests expect exactly that.
  p.rc = cmdtest::RunCli(args, &flows).rc;
  return p;
}

TEST(ParseInstallClusterFlags, RefusalsNameTheOptionAndComeInParsingOrder) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{}, "ошибка проверки параметра cluster-name: имя кластера не может быть пустым"},
      {{"--cluster-name=demo", "--pod-subnet="}, "ошибка проверки параметра pod-subnet: подсеть для Pod не может быть пустой"},
      // The subnets come before the optional texts.
      {{"--cluster-name=demo", "--pod-subnet=", "--timezone=Mars/Olympus"},
       "ошибка проверки параметра pod-subnet: подсеть для Pod не может быть пустой"},
      {{"--cluster-name=demo", "--service-subnet=10.96.0.0/33"}, "ошибка проверки параметра service-subnet: "},
      {{"--cluster-name=demo", "--timezone=Mars/Olympus"}, "ошибка проверки параметра timezone: "},
      {{"--cluster-name=demo", "--timezone=../../etc/passwd"}, "ошибка проверки параметра timezone: "},
  };
  // Every case expects rc 0 and no record. rfind with position 0 is a prefix match, so the message
  // must start with the expected text.
  for (const auto& c : cases) {
    Parsed p = ParseInstall(c.args);
    EXPECT_EQ(p.rc, 0);
    EXPECT_FALSE(p.cluster) << c.error;
    EXPECT_EQ(p.error.rfind(c.error, 0), 0u) << p.error;
    // An expected text ending in a space fixes only the prefix, so some reason must follow it. For
    // example, the /33 service subnet needs detail after "service-subnet: ".
    if (std::string(c.error).back() == ' ') {
      EXPECT_GT(p.error.size(), std::string(c.error).size()) << p.error;
    }
  }
}

// In interactive mode an absent name yields a record with an empty name rather than a refusal.
TEST(ParseInstallClusterFlags, InteractiveToleratesAMissingName) {
  Parsed p = ParseInstall({}, true);
  ASSERT_TRUE(p.cluster) << p.error;
  EXPECT_EQ(p.cluster->GetClusterName(), "");
  // Not the other checks: the subnets are still refused.
  EXPECT_EQ(ParseInstall({"--pod-subnet="}, true).error,
            "ошибка проверки параметра pod-subnet: подсеть для Pod не может быть пустой");
}

TEST(ParseInstallClusterFlags, LayoutFromHaType) {
  struct Case {
    std::vector<std::string> args;
    ControlplaneType layout;
  } cases[] = {
      {{}, ControlplaneType::HighlyAvailable},
      {{"--ha-type=ha"}, ControlplaneType::HighlyAvailable},
      {{"--ha-type=single"}, ControlplaneType::SingleNode},
      {{"--ha-type=Single"}, ControlplaneType::HighlyAvailable},
      {{"--ha-type="}, ControlplaneType::HighlyAvailable},
  };
  // The case is taken by copy because the loop appends the required cluster name to its arguments.
  for (auto c : cases) {
    c.args.push_back("--cluster-name=demo");
    Parsed p = ParseInstall(c.args);
    ASSERT_TRUE(p.cluster) << p.error;
    // Only the exact lowercase "single" selects SingleNode. "Single" and an empty value both keep
    // the default, HighlyAvailable.
    EXPECT_EQ(p.cluster->ControlplaneHAType, c.layout);
    // The control-plane node count is the layout's integer value, so the enum values double as
    // master counts.
    EXPECT_EQ(p.cluster->ServicesConfig.ControlPlaneNodes, static_cast<int>(c.layout));
  }
}

TEST(ParseInstallClusterFlags, EveryOptionReachesTheRecord) {
  test_support::TempDir dir;
  const std::string key = dir.path() + "/id_test";
  // The key file's contents are expected in SSHPrivateKeyData, while SSHPrivateKey keeps the path.
  std::ofstream(key) << "KEY DATA";
  Parsed p = ParseInstall({"--cluster-name=demo", "--ha-type=single", "--master-nodes=10.0.0.1,,10.0.0.2",
                           "--worker-nodes=10.0.0.3", "--ssh-user=admin", "--ssh-private-key=" + key,
                           "--use-external-kubeapi-lb", "--ntp-servers=ntp1.test,ntp2.test", "--selinux",
                           "--skip-check", "--dry-run", "--pod-subnet=10.244.0.0/16", "--api-endpoint=127.0.0.1",
                           "--timezone=Asia/Tokyo"});
  ASSERT_TRUE(p.cluster) << p.error;
  Cluster& c = *p.cluster;
  EXPECT_EQ(c.GetClusterName(), "demo");
  EXPECT_EQ(c.SSHUser, "admin");
  EXPECT_EQ(c.SSHPrivateKey, key);
  EXPECT_EQ(c.SSHPrivateKeyData, "KEY DATA");
  ASSERT_EQ(c.MasterNodes.size(), 2u);  // the empty item is no node
  ASSERT_EQ(c.WorkerNodes.size(), 1u);
  EXPECT_EQ(c.MasterNodes[1].Exec()->GetManagementAddr(), "10.0.0.2");
  EXPECT_EQ(c.WorkerNodes[0].Type, nodeconfig::NodeTypeWorker);
  EXPECT_EQ(c.WorkerNodes[0].State, nodeconfig::NodeStateNotInCluster);
  // With --use-external-kubeapi-lb, keepalived is not deployed for the API, but it stays on for
  // ingress.
  EXPECT_FALSE(c.ServicesConfig.DeployKeepalived);
  EXPECT_TRUE(c.ServicesConfig.IngressKeepalived);
  EXPECT_EQ(c.NtpServers, (std::vector<std::string>{"ntp1.test", "ntp2.test"}));
  EXPECT_TRUE(c.SELinuxEnabled);
  EXPECT_TRUE(c.SkipNodeCheck);
  EXPECT_TRUE(c.DryRun);
  // An endpoint given without a port gets :6443 appended.
  EXPECT_EQ(c.GetClusterEndpoint(), "127.0.0.1:6443");
  EXPECT_EQ(c.TimeZone, "Asia/Tokyo");
  EXPECT_EQ(c.ServicesConfig.PodSubnet, "10.244.0.0/16");
  EXPECT_EQ(c.ServicesConfig.ServiceSubnet, "10.96.0.0/12");  // the option's default
}

// When the key file cannot be read, parsing still succeeds and the key data stays empty. The
// remove flow below refuses in the same case.
TEST(ParseInstallClusterFlags, UnreadableKeyIsLeftForTheQuestionnaire) {
  Parsed p = ParseInstall({"--cluster-name=demo", "--ssh-private-key=/nonexistent/id_rsa"});
  ASSERT_TRUE(p.cluster) << p.error;
  EXPECT_EQ(p.cluster->SSHPrivateKeyData, "");
}

TEST(ParseInstallClusterFlags, ReleaseVersionOnlyForAReleaseBuild) {
  // The build globals are saved and written back before the first assertion, so a failed ASSERT
  // cannot leave them altered for later tests.
  const std::string type = OrdctlBinaryBuildType, version = OrdctlBinaryVersion;
  OrdctlBinaryVersion = "2.6.0";
  OrdctlBinaryBuildType = "release";
  Parsed release = ParseInstall({"--cluster-name=demo"});
  OrdctlBinaryBuildType = "dev";
  Parsed dev = ParseInstall({"--cluster-name=demo"});
  OrdctlBinaryBuildType = type;
  OrdctlBinaryVersion = version;
  ASSERT_TRUE(release.cluster && dev.cluster);
  EXPECT_EQ(release.cluster->ServicesConfig.OrdanReleaseVersion, "2.6.0");
  EXPECT_EQ(dev.cluster->ServicesConfig.OrdanReleaseVersion, "");
}

// Points HOME and the working directory at fresh temporary directories, so "~" and relative work
// directories resolve to known paths. TearDown restores both.
class HomeAndCwd : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* home = std::getenv("HOME");
    if (home) oldHome_ = home;
    // If the current path does not fit in the buffer, getcwd returns null and the ASSERT stops the
    // test.
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    oldCwd_ = buf;
    ASSERT_EQ(setenv("HOME", home_.path().c_str(), 1), 0);
    ASSERT_EQ(chdir(cwd_.path().c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(oldCwd_.c_str()), 0) << oldCwd_;
    if (oldHome_) setenv("HOME", oldHome_->c_str(), 1);
    else unsetenv("HOME");
  }
  test_support::TempDir home_, cwd_;
  // The value is optional so that a HOME that was unset is unset again, rather than set to an
  // empty string.
  std::optional<std::string> oldHome_;
  std::string oldCwd_;
};

// In CheckWorkdir, "~" expands to HOME. An empty workdir with a name gives cwd/.name. A relative
// path is made absolute and normalized: "rel/./dir/" becomes cwd/rel/dir without the trailing
// slash. An empty workdir with no name is refused.
TEST_F(HomeAndCwd, CheckWorkdir) {
  struct Case {
    std::string workdir, name, want, error;
  } cases[] = {
      {"~/x", "demo", home_.path() + "/x", ""},
      {"", "demo", cwd_.path() + "/.demo", ""},
      {"rel/./dir/", "", cwd_.path() + "/rel/dir", ""},
      {"/srv/../opt/w", "", "/srv/../opt/w", ""},  // absolute paths are taken as given
      {"", "", "", "должен быть задан параметр cluster-name"},
  };
  for (const auto& c : cases) {
    auto got = CheckWorkdir(c.workdir, c.name);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.workdir << ": " << got.error().message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got) << c.workdir;
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
  // Nothing is created.
  EXPECT_TRUE(std::filesystem::is_empty(cwd_.path()));
}

TEST_F(HomeAndCwd, ParseFromGenericRemoveFlags) {
  const std::string dir = cwd_.path() + "/.demo";
  {
    // The inner scope saves a cluster named "demo" with user "stored" into cwd/.demo. The setters
    // and Save return a value that is false on success.
    Cluster c = clusterconfig::NewClusterConfig();
    ASSERT_FALSE(c.SetClusterName("demo"));
    c.SSHUser = "stored";
    ASSERT_FALSE(c.SetupWorkDir(dir, false));
    ASSERT_FALSE(c.Save());
  }
  std::ofstream(home_.path() + "/id_test") << "KEY";
  // Works like ParseInstall but for remove cluster, with no registry option prepended.
  auto parse = [](std::vector<std::string> args) {
    Parsed p;
    cmdtest::FakeFlows flows;
    flows.onRun = [&] {
      auto c = ParseFromGenericRemoveFlags();
      if (c) p.cluster = std::move(*c);
      else p.error = c.error().message();
    };
    args.insert(args.begin(), {"remove", "cluster"});
    p.rc = cmdtest::RunCli(args, &flows).rc;
    return p;
  };

  // Without --workdir the parse is refused before any file is read. A missing directory such as
  // .none fails while reading the configuration.
  EXPECT_EQ(parse({}).error, "workdir не может быть пустым");
  EXPECT_EQ(parse({"--workdir=.none"}).error.rfind("ошибка чтения конфигурации кластера: ", 0), 0u);
  EXPECT_EQ(parse({"--workdir=.demo", "--ssh-private-key=/nonexistent/key"}).error.rfind(
                "ошибка чтения приватного ssh-ключа по пути /nonexistent/key: ", 0),
            0u);

  // The option replaces the stored user, even when it is not given.
  Parsed p = parse({"--workdir=.demo", "--ssh-private-key=~/id_test", "--dry-run"});
  ASSERT_TRUE(p.cluster) << p.error;
  EXPECT_EQ(p.cluster->GetClusterName(), "demo");
  EXPECT_EQ(p.cluster->SSHUser, "");
  EXPECT_EQ(p.cluster->SSHPrivateKeyData, "KEY");
  EXPECT_TRUE(p.cluster->DryRun);
  // The work directory is given as ".demo" and comes back as the absolute path under the fixture's
  // working directory.
  EXPECT_EQ(p.cluster->GetWorkDir(), dir);
}

}  // namespace
}  // namespace consoleinterface
