/*
 * Exercises ClusterNode's preflight checks against a scripted FakeHost: hardware, hostname, disk
 * space, ports, kernel and Kubernetes state in strict and lenient modes, free-space lookup by
 * mount path, sudo diagnosis, package and command-output checks, the reset sequence with its
 * pauses, and executor sharing between copies. Most tests start from a node that passes everything
 * and change one field, so each case isolates one failure. Failures come back as a prefixed error
 * list whose messages and members are matched, while the FakeHost command log shows which host
 * commands ran and in what order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "nodeconfig/cluster_node.h"
#include "nodeconfig/fake_host.h"

namespace nodeconfig {
namespace {

using testing_nodes::FakeHost;
// Disk sizes are bytes; messages show whole gigabytes, e.g. 60 GiB minus one byte is shown as 59.
constexpr uint64_t kGiB = 1ULL << 30;

// A worker that passes every check.
ClusterNode GoodWorker(std::shared_ptr<FakeHost> host) {
  // Each value sits at its passing boundary: 7936 memory passes and 7935 fails, 4 cores pass and 3
  // fail, and exactly 60 GiB free on "/" passes.
  ClusterNode n(NodeTypeWorker, NodeStateNotInCluster, host);
  n.Architecture = "x86_64";
  n.Hostname = "worker-1";
  n.Memory = 7936;
  n.CPUCores = 4;
  n.OperatingSystem = "ubuntu";
  n.OperatingSystemRelease = "22.04 jammy";
  n.KernelVersion = "5.15.0-91-generic";
  // Disk fields are mount path, device, filesystem, size and free bytes.
  n.Disks = {{"/", "/dev/sda1", "ext4", 200 * kGiB, 60 * kGiB}, {"/var/csi/rawfile", "/dev/sdb", "xfs", 100 * kGiB, 70 * kGiB}};
  // Port 22 in use is not among the ports the check objects to.
  n.Ports = {{22, "tcp", "0.0.0.0"}};
  return n;
}

// A node with no type is refused before any host command runs.
TEST(Check, EmptyTypeFailsAtOnce) {
  auto host = std::make_shared<FakeHost>();
  ClusterNode n(NodeType(), NodeStateNotInCluster, host);
  EXPECT_EQ(n.Check(true).message(), "не задан тип узла");
  EXPECT_TRUE(host->commands.empty());
}

TEST(Check, StrictAndLenientCases) {
  // With strict off, memory, cores, hostname and root space pass, while ports, kernel and
  // Kubernetes state still fail with a shorter message.
  struct Case {
    const char* what;
    std::function<void(ClusterNode&)> change;
    const char* strictError;   // message part with strict on ("" = passes)
    const char* lenientError;  // with strict off
  } cases[] = {
      {"good", [](ClusterNode&) {}, "", ""},
      {"memory 7935", [](ClusterNode& n) { n.Memory = 7935; }, "узел 10.0.0.1 - недостаточно оперативной памяти 7935", ""},
      {"3 cores", [](ClusterNode& n) { n.CPUCores = 3; }, "узел 10.0.0.1 - недостаточно ядер процессора 3", ""},
      {"bad hostname", [](ClusterNode& n) { n.Hostname = "Bad_Host"; }, "узел 10.0.0.1 - некорректное имя хоста", ""},
      {"small root", [](ClusterNode& n) { n.Disks[0].Free = 60 * kGiB - 1; },
       "узел 10.0.0.1 - ошибка проверки свободного места на файловой системе 1 error occurred:\n\t* недостаточно места на фс / -  нужно: 60Гб, свободно: 59Гб", ""},
      {"port 443", [](ClusterNode& n) { n.Ports.push_back({443, "tcp", "0.0.0.0"}); },
       "узел 10.0.0.1 - ошибка проверки свободных портов 1 error occurred:\n\t* порт 443 уже используется",
       "порт 443 уже используется"},
      {"kernel", [](ClusterNode& n) { n.KernelVersion = "5.16.3"; },
       "узел 10.0.0.1 - ошибка проверки операционной системы ubuntu, неподдерживаемое ядро 5.16.3",
       "неподдерживаемое ядро 5.16.3"},
      {"running kube", [](ClusterNode& n) { n.KubeStatus.ServiceRunning = n.KubeStatus.ConfigPresent = true; },
       "узел 10.0.0.1 - ошибка проверки сервисов Kubernetes запущен один из сервисов Kubernetes, проверьте узел",
       "запущен один из сервисов Kubernetes"},
      {"kube config", [](ClusterNode& n) { n.KubeStatus.ConfigPresent = true; },
       "на узле присутствует конфигурация Kubernetes, проверьте узел", "на узле присутствует конфигурация Kubernetes"},
  };
  for (const auto& c : cases) {
    for (bool strict : {true, false}) {
      ClusterNode n = GoodWorker(std::make_shared<FakeHost>());
      c.change(n);
      util::Error err = n.Check(strict);
      const std::string want = strict ? c.strictError : c.lenientError;
      if (want.empty()) {
        EXPECT_FALSE(err) << c.what << " strict=" << strict << ": " << err.message();
      } else {
        ASSERT_TRUE(err) << c.what << " strict=" << strict;
        // Every failing case reports a list header followed by exactly one error.
        EXPECT_EQ(err.message().rfind("ошибки проверки конфигурации узла: 1 error occurred:", 0), 0u) << err.message();
        EXPECT_NE(err.message().find(want), std::string::npos) << c.what << " strict=" << strict << ": " << err.message();
      }
    }
  }
}

// The host name goes into haproxy.cfg as it is: a blank or a line break there would
// change the file, so such names fail with strict off too, with one message.
TEST(Check, HostNamesWithBlanksOrControlCharactersAreRefused) {
  struct Case {
    std::string hostname, shown;
  };
  // Names are shown quoted, with control characters escaped, e.g. a NUL byte as \x00.
  const std::vector<Case> cases = {
      {"worker 1", "\"worker 1\""},
      {"worker-1\n", "\"worker-1\\n\""},
      {"worker-1\n    server evil 10.9.9.9:6443", "\"worker-1\\n    server evil 10.9.9.9:6443\""},
      {"\tworker-1", "\"\\tworker-1\""},
      {"worker-1\r", "\"worker-1\\r\""},
      {" worker-1", "\" worker-1\""},
      {std::string("worker\0-1", 9), "\"worker\\x00-1\""},
  };
  for (const Case& c : cases) {
    for (bool strict : {true, false}) {
      ClusterNode n = GoodWorker(std::make_shared<FakeHost>());
      n.Hostname = c.hostname;
      // The whole message is identical in both modes, ending with two line feeds.
      EXPECT_EQ(n.Check(strict).message(), "ошибки проверки конфигурации узла: 1 error occurred:\n\t* узел 10.0.0.1 - имя хоста " +
                                               c.shown + " содержит пробелы или управляющие символы\n\n")
          << c.shown << " strict=" << strict;
    }
  }
}

// Memory, cores, kernel and ports all fail; the port errors form one nested list, giving four
// members in all.
TEST(Check, ReportsEveryFailureTogether) {
  ClusterNode n = GoodWorker(std::make_shared<FakeHost>());
  n.Memory = 100;
  n.CPUCores = 1;
  n.KernelVersion = "6.5.0";
  n.Ports = {{443, "tcp", ""}, {6443, "tcp", ""}, {443, "tcp6", ""}};
  util::Error err = n.Check(true);
  ASSERT_TRUE(err);
  // The returned error wraps the list, so the members are read from its cause.
  ASSERT_EQ(err.cause().members().size(), 4u) << err.message();
  EXPECT_NE(err.message().find("неподдерживаемое ядро 6.5.0"), std::string::npos);
  // each reported entry counts, in reported order
  EXPECT_NE(err.message().find("3 errors occurred:\n\t* порт 443 уже используется\n\t* порт 6443 уже используется\n\t* порт 443 уже используется"),
            std::string::npos) << err.message();
}

// The longest mount path that matches whole path components wins: "/varnish" resolves to "/" (1),
// not "/var"; an exact mount with or without a trailing slash matches its own entry (4 or 5).
TEST(GetFreeSpace, PathWalk) {
  ClusterNode n;
  const std::vector<Disk> rootOnly = {{"/", "", "", 0, 1}};
  const std::vector<Disk> withVar = {{"/", "", "", 0, 1}, {"/var", "", "", 0, 2}};
  const std::vector<Disk> withCsi = {{"/", "", "", 0, 1}, {"/var", "", "", 0, 2}, {"/var/csi", "", "", 0, 3}};
  const std::vector<Disk> exact = {{"/var/csi/rawfile/", "", "", 0, 4}, {"/var/csi/rawfile", "", "", 0, 5}};
  const std::vector<Disk> noRoot = {{"/home", "", "", 0, 9}};
  struct Case {
    const std::vector<Disk>* disks;
    const char* path;
    long long want;  // -1 = "no disk info"
  } cases[] = {
      {&rootOnly, "/var/csi/rawfile/", 1}, {&withVar, "/var/csi/rawfile/", 2}, {&withCsi, "/var/csi/rawfile/", 3},
      {&exact, "/var/csi/rawfile/", 4},    {&exact, "/var/csi/rawfile", 5},    {&rootOnly, "/", 1},
      {&noRoot, "/var/lib", -1},           {&withVar, "/varnish", 1},
  };
  for (const auto& c : cases) {
    auto got = n.GetFreeSpace(*c.disks, c.path);
    if (c.want < 0) {
      ASSERT_FALSE(got.ok()) << c.path;
      EXPECT_EQ(got.error().message(), "no disk info");
    } else {
      ASSERT_TRUE(got.ok()) << c.path << ": " << got.error().message();
      EXPECT_EQ(*got, static_cast<uint64_t>(c.want)) << c.path;
    }
  }
  // An empty disk list gives the same error as a list with no matching mount.
  EXPECT_EQ(n.GetFreeSpace({}, "/").error().message(), "no disk info");
}

// A worker needs 60 GiB on both "/" and /var/csi/rawfile/; with only "/" mounted, both are
// measured there, so 61 GiB passes and 10 GiB yields two errors.
TEST(CheckFreeSpace, WorkerRawfileMeasuredOnRoot) {
  ClusterNode n;
  // "/" alone holds 61 GiB: both requirements are measured on it and pass.
  EXPECT_FALSE(n.CheckFreeSpace(NodeTypeWorker, {{"/", "", "", 0, 61 * kGiB}}));
  util::Error err = n.CheckFreeSpace(NodeTypeWorker, {{"/", "", "", 0, 10 * kGiB}});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.members().size(), 2u);
  EXPECT_NE(err.message().find("недостаточно места на фс /var/csi/rawfile/ -  нужно: 60Гб, свободно: 10Гб"), std::string::npos);
  // masters need only "/"; templates need nothing but still need disk records
  EXPECT_FALSE(n.CheckFreeSpace(NodeTypeMaster, {{"/", "", "", 0, 60 * kGiB}, {"/var/csi/rawfile", "", "", 0, 0}}));
  EXPECT_FALSE(n.CheckFreeSpace(NodeTypeTemplate, {{"/", "", "", 0, 0}}));
  // With no disks at all, even a master fails with "no disk info".
  EXPECT_EQ(n.CheckFreeSpace(NodeTypeMaster, {}).message(), "no disk info");
}

// Each member list starts with the raw command error, then the recognised causes, with
// ErrSudoRights always last; util::Is finds it through the chain, and HasSudo stays false.
TEST(CheckSudo, CausesAndOnlyOnce) {
  struct Case {
    const char* error;
    std::vector<util::Error> causes;
  } cases[] = {
      {"exit status 1: sudo: unable to resolve host node9", {ErrSudoIncorrectHost, ErrSudoRights}},
      {"exit status 1: [sudo] password for ordpass:", {ErrSudoRequirePass, ErrSudoRights}},
      {"exit status 1: sudo: a terminal is required to read the password\nsudo: a password is required",
       {ErrSudoRequirePass, ErrSudoRights}},
      {"exit status 1: user is not in the sudoers file", {ErrSudoRights}},
  };
  for (const auto& c : cases) {
    auto host = std::make_shared<FakeHost>();
    // The reply's error string makes the sudo probe fail with that text.
    host->On("sudo uname -s", FakeHost::Reply{"", c.error});
    ClusterNode n(NodeTypeMaster, NodeStateNotInCluster, host);
    util::Error err = n.CheckSudo({});
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message().rfind("ошибка проверки прав пользователя: ", 0), 0u);
    const auto& members = err.cause().members();
    ASSERT_EQ(members.size(), c.causes.size() + 1) << err.message();
    EXPECT_EQ(members[0].message(), c.error);
    for (size_t i = 0; i < c.causes.size(); ++i) EXPECT_TRUE(members[i + 1] == c.causes[i]) << err.message();
    EXPECT_TRUE(util::Is(err, ErrSudoRights));
    EXPECT_FALSE(n.HasSudo());
  }
  auto host = std::make_shared<FakeHost>();
  ClusterNode n(NodeTypeMaster, NodeStateNotInCluster, host);
  // After a successful check the result is kept, so the second call runs no command.
  EXPECT_FALSE(n.CheckSudo({}));
  EXPECT_FALSE(n.CheckSudo({}));
  EXPECT_EQ(host->commands, std::vector<std::string>{"sudo uname -s"});
}

TEST(CheckInstalledPackages, CommandAndFailure) {
  auto host = std::make_shared<FakeHost>();
  ClusterNode n(NodeTypeMaster, NodeStateNotInCluster, host);
  // An empty package list runs nothing and succeeds.
  EXPECT_FALSE(n.CheckInstalledPackages({}, {}));
  EXPECT_TRUE(host->commands.empty());
  host->On("dpkg -s", FakeHost::Reply{"", "exit status 1"});
  util::Error err = n.CheckInstalledPackages({}, {"ca-certificates", "python3-apt"});
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.isList());
  // Each package name is single-quoted and appended in the given order.
  EXPECT_EQ(host->commands.back(), "dpkg -s 'ca-certificates' 'python3-apt'");
}

// Output containing "Error:" counts as a failure even when the command succeeds, while a lowercase
// "error" in the output does not.
TEST(ExecuteCommandAndCheckErrorsInOutput, Cases) {
  auto host = std::make_shared<FakeHost>();
  ClusterNode n(NodeTypeMaster, NodeStateNotInCluster, host);
  host->On("ok", FakeHost::Reply{"all fine, no error here", ""});
  host->On("bad-output", FakeHost::Reply{"Error: nope", ""});
  host->On("fails", FakeHost::Reply{"", "exit status 2"});
  EXPECT_FALSE(n.ExecuteCommandAndCheckErrorsInOutput({}, "ok"));
  EXPECT_EQ(n.ExecuteCommandAndCheckErrorsInOutput({}, "bad-output").message(),
            "ошибка выполнения комманды bad-output: Error: nope");
  // A failed command reports its exit error in the same message form as bad output.
  EXPECT_EQ(n.ExecuteCommandAndCheckErrorsInOutput({}, "fails").message(), "ошибка выполнения комманды fails: exit status 2");
}

TEST(Reset, StepsPausesAndStops) {
  std::vector<long long> pauses;
  // The injected sleeper records each pause in milliseconds instead of waiting.
  Sleeper record = [&](const util::Context&, std::chrono::milliseconds d) {
    pauses.push_back(d.count());
    return util::Error();
  };
  auto host = std::make_shared<FakeHost>();
  host->On("sudo crictl rm -a", FakeHost::Reply{"", "exit status 1"});
  ClusterNode n(NodeTypeMaster, NodeStateReady, host);
  // The failure of "crictl rm -a" is not returned, and all seven commands still run in order.
  EXPECT_FALSE(n.Reset({}, record));
  EXPECT_EQ(host->commands, (std::vector<std::string>{"sudo kubeadm reset -f", "sudo rm -rf /etc/kubernetes",
                                                      "sudo crictl rm -a", "sudo crictl rmi -a",
                                                      "sudo rm -rf /var/csi/rawfile",
                                                      hostinterface::RemoveStaleStagingCommand(), "sudo reboot"}));
  // Six pauses between the seven commands: 1 ms, then 15000, 5000 and three more of 1 ms.
  EXPECT_EQ(pauses, (std::vector<long long>{1, 15000, 5000, 1, 1, 1}));

  auto failing = std::make_shared<FakeHost>();
  failing->On("sudo kubeadm reset -f", FakeHost::Reply{"Error: something", ""});
  ClusterNode f(NodeTypeMaster, NodeStateReady, failing);
  util::Error err = f.Reset({}, record);
  EXPECT_EQ(err.message(), "ошибка выполнения комманды sudo kubeadm reset -f: Error: something");
  // Error output from kubeadm reset stops the sequence after its first command.
  EXPECT_EQ(failing->commands.size(), 1u);
}

TEST(ClusterNode, ExecDefaultsToLocalHostAndCopiesShareIt) {
  ClusterNode n;
  auto exec = n.Exec();
  ASSERT_TRUE(exec);
  EXPECT_EQ(exec->GetManagementAddr(), "127.0.0.1");
  EXPECT_EQ(n.Exec(), exec);  // stored, not created again
  ClusterNode copy = n.DeepCopy();
  EXPECT_EQ(copy.Exec(), exec);
  auto other = std::make_shared<FakeHost>("10.9.9.9");
  copy.SetExecutor(other);
  EXPECT_EQ(copy.Exec()->GetManagementAddr(), "10.9.9.9");
  EXPECT_EQ(n.Exec(), exec);
}

}  // namespace
}  // namespace nodeconfig
