/*
 * Checks the Cluster setters, getters and defaults, mostly on default-constructed records; unlike
 * NewClusterConfig these start with an empty registry, no context and no logger. Setters return a
 * util::Error that converts to false on success. On success they usually write the same value to
 * both the kubeadm ClusterConfig and the ServicesConfig copy, and on failure they differ in what
 * is already stored. Tests that touch HOME, the working directory or the network set them up
 * locally and restore them before asserting.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "apis/kubeadm/defaults.h"
#include "clusterconfig/cluster.h"
#include "clusterconfig/model_fixtures.h"
#include "clusterconfig/model_tmpdir.h"
#include "util/build_settings.h"

namespace clusterconfig {
namespace {

// Many messages end in system or parser text, so only their fixed start is compared.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// NewClusterConfig fills in kubeadm defaults, the default registry, the Europe/Moscow zone, a
// context and a quiet non-debug logger.
TEST(ModelNewCluster, DefaultsOfAFreshRecord) {
  Cluster c = NewClusterConfig();
  EXPECT_EQ(c.Init, apis::kubeadm::DefaultInitConfiguration());
  EXPECT_EQ(c.Join, apis::kubeadm::DefaultJoinConfiguration());
  EXPECT_EQ(c.Kubelet, apis::kubeadm::DefaultKubeletConfiguration());
  EXPECT_EQ(c.ClusterConfig, apis::kubeadm::DefaultClusterConfiguration());
  EXPECT_EQ(c.ServicesConfig.SystemRegistry, settings::kDefaultRegistry);
  EXPECT_TRUE(c.IsDefaultRepo());
  EXPECT_EQ(c.TimeZone, "Europe/Moscow");
  EXPECT_TRUE(c.NtpServers.empty());
  EXPECT_TRUE(c.ctx.has_value());
  ASSERT_NE(c.LoggerProxy, nullptr);
  EXPECT_TRUE(c.LoggerProxy->IsQuiet());
  EXPECT_FALSE(c.LoggerProxy->IsDebug());
  EXPECT_EQ(c.ControlplaneHAType, ControlplaneType::NotSet);
  EXPECT_EQ(c.GetControlplaneExpectedNodesCount(), 0);
  EXPECT_TRUE(c.MasterNodes.empty());
  EXPECT_TRUE(c.WorkerNodes.empty());
  EXPECT_FALSE(c.Secure || c.DryRun || c.SkipNodeCheck || c.SELinuxEnabled);
  // The defaults are copies: changing one record leaves the program-wide defaults alone.
  c.ClusterConfig.APIServer.CertSANs.push_back("10.0.0.1");
  EXPECT_TRUE(apis::kubeadm::DefaultClusterConfiguration().APIServer.CertSANs.empty());
}

// The enum's numeric value equals the expected node count (3 for highly available, 1 for single
// node), and ServicesConfig.ControlPlaneNodes follows the layout setters.
TEST(ModelLayout, SettersKeepTypeAndExpectedCountTogether) {
  Cluster c;
  c.SetControlplaneHighlyAvailable();
  EXPECT_EQ(c.ControlplaneHAType, ControlplaneType::HighlyAvailable);
  EXPECT_EQ(static_cast<unsigned>(c.ControlplaneHAType), 3u);
  EXPECT_EQ(c.ServicesConfig.ControlPlaneNodes, 3);
  EXPECT_TRUE(c.IsControlplaneHighlyAvailable());
  EXPECT_EQ(c.GetControlplaneExpectedNodesCount(), 3);
  c.SetControlplaneSingleNode();
  EXPECT_EQ(static_cast<unsigned>(c.ControlplaneHAType), 1u);
  EXPECT_EQ(c.ServicesConfig.ControlPlaneNodes, 1);
  EXPECT_FALSE(c.IsControlplaneHighlyAvailable());
  EXPECT_EQ(c.GetControlplaneExpectedNodesCount(), 1);
}

// An empty name has its own message, and a name that fails the pattern is not stored anywhere.
// Surrounding blanks pass the pattern and are stored untrimmed in both copies.
TEST(ModelClusterName, EmptyInvalidAndBlankSurroundedNames) {
  Cluster c;
  util::Error empty = c.SetClusterName("");
  ASSERT_TRUE(empty.failed());
  EXPECT_EQ(empty.message(), "имя кластера не может быть пустым");

  util::Error bad = c.SetClusterName("Bad_Name");
  ASSERT_TRUE(bad.failed());
  EXPECT_TRUE(StartsWith(bad.message(), "поле clusterName должно соответствовать регулярному выражению "))
      << bad.message();
  EXPECT_EQ(c.GetClusterName(), "");
  EXPECT_EQ(c.ServicesConfig.ClusterName, "");

  ASSERT_FALSE(c.SetClusterName("  my.cluster-1 "));
  EXPECT_EQ(c.ClusterConfig.ClusterName, "  my.cluster-1 ");
  EXPECT_EQ(c.ServicesConfig.ClusterName, "  my.cluster-1 ");
  EXPECT_EQ(c.GetClusterName(), "  my.cluster-1 ");
}

// A bare host gets ":6443" appended, and the resolved address goes to ClusterAPIVIP and to the end
// of CertSANs. A second call with the same host appends a duplicate SAN. An explicit port is kept,
// and "localhost" resolves to 127.0.0.1.
TEST(ModelEndpoint, PortAddedAddressResolvedAndAppendedOnEveryCall) {
  Cluster c;
  ASSERT_FALSE(c.SetClusterEndpoint("10.0.0.5"));
  EXPECT_EQ(c.ClusterConfig.ControlPlaneEndpoint, "10.0.0.5:6443");
  EXPECT_EQ(c.ServicesConfig.ControlPlaneEndpoint, "10.0.0.5:6443");
  EXPECT_EQ(c.ServicesConfig.ClusterAPIVIP, "10.0.0.5");
  EXPECT_EQ(c.ClusterConfig.APIServer.CertSANs, (std::vector<std::string>{"10.0.0.5"}));
  ASSERT_FALSE(c.SetClusterEndpoint("10.0.0.5"));
  EXPECT_EQ(c.ClusterConfig.APIServer.CertSANs, (std::vector<std::string>{"10.0.0.5", "10.0.0.5"}));
  EXPECT_EQ(c.GetClusterEndpoint(), "10.0.0.5:6443");
  EXPECT_EQ(c.GetClusterEndpointAddress(), "10.0.0.5");

  ASSERT_FALSE(c.SetClusterEndpoint("localhost:7443"));
  EXPECT_EQ(c.GetClusterEndpoint(), "localhost:7443");
  EXPECT_EQ(c.ServicesConfig.ControlPlaneEndpoint, "localhost:7443");
  EXPECT_EQ(c.ServicesConfig.ClusterAPIVIP, "127.0.0.1");
  EXPECT_EQ(c.ClusterConfig.APIServer.CertSANs.back(), "127.0.0.1");
}

// Two or more colons, which includes any IPv6 form even in brackets, fail before anything is
// written; the old endpoint and the empty services copy stay as they were.
TEST(ModelEndpoint, MoreThanOneColonIsRejectedAndNothingChanges) {
  for (const char* address : {"a:1:2", "fe80::1", "[fe80::1]:6443"}) {
    Cluster c;
    c.ClusterConfig.ControlPlaneEndpoint = "old:6443";
    util::Error err = c.SetClusterEndpoint(address);
    ASSERT_TRUE(err.failed()) << address;
    EXPECT_EQ(err.message(), "некорректный адрес API кластера");
    EXPECT_EQ(c.ClusterConfig.ControlPlaneEndpoint, "old:6443");
    EXPECT_EQ(c.ServicesConfig.ControlPlaneEndpoint, "");
    EXPECT_TRUE(c.ClusterConfig.APIServer.CertSANs.empty());
  }
}

TEST(ModelEndpoint, EndpointIPIsResolvedOnceAndStored) {
  Cluster c;
  c.ClusterConfig.ControlPlaneEndpoint = "localhost:6443";
  EXPECT_EQ(c.GetClusterEndpointIP(), "127.0.0.1");
  EXPECT_EQ(c.ServicesConfig.ClusterAPIVIP, "127.0.0.1");
  c.ServicesConfig.ClusterAPIVIP = "10.1.1.1";
  EXPECT_EQ(c.GetClusterEndpointIP(), "10.1.1.1");
  Cluster none;
  EXPECT_EQ(none.GetClusterEndpointIP(), "");
  EXPECT_EQ(none.GetClusterEndpointAddress(), "");
  // A bracketed IPv6 endpoint (as a cluster file may hold it) gives its address.
  Cluster v6;
  v6.ClusterConfig.ControlPlaneEndpoint = "[fd00::10]:6443";
  EXPECT_EQ(v6.GetClusterEndpointAddress(), "fd00::10");
  EXPECT_EQ(v6.GetClusterEndpointIP(), "fd00::10");
}

TEST(ModelSubnets, EmptyInvalidAndValidSubnets) {
  // A table of member-function pointers runs the same checks against both subnet setters with
  // their own messages.
  struct Setter {
    util::Error (Cluster::*set)(const std::string&);
    std::string emptyMessage, badPrefix;
    bool pod;
  } setters[] = {
      {&Cluster::SetPodSubnet, "подсеть для Pod не может быть пустой", "некорректная подсеть для Pod: ", true},
      {&Cluster::SetServiceSubnet, "подсеть для Service не может быть пустой", "некорректная подсеть для Service: ",
       false},
  };
  for (const auto& s : setters) {
    Cluster c;
    util::Error empty = (c.*s.set)("");
    ASSERT_TRUE(empty.failed());
    EXPECT_EQ(empty.message(), s.emptyMessage);

    // An IPv4 prefix length above 32 is invalid. The message is the setter's prefix, the input and
    // ": ", followed by the parser's own "ошибка парсинга" text.
    util::Error bad = (c.*s.set)("10.0.0.0/33");
    ASSERT_TRUE(bad.failed());
    const std::string prefix = s.badPrefix + "10.0.0.0/33: ";
    EXPECT_TRUE(StartsWith(bad.message(), prefix)) << bad.message();
    EXPECT_TRUE(StartsWith(bad.message().substr(prefix.size()), "ошибка парсинга 10.0.0.0/33 :")) << bad.message();

    ASSERT_FALSE((c.*s.set)("10.244.0.0/16"));
    const auto& net = c.ClusterConfig.Networking;
    EXPECT_EQ(s.pod ? net.PodSubnet : net.ServiceSubnet, "10.244.0.0/16");
    EXPECT_EQ(s.pod ? c.ServicesConfig.PodSubnet : c.ServicesConfig.ServiceSubnet, "10.244.0.0/16");
    // Setting one subnet leaves the other one empty.
    EXPECT_EQ(s.pod ? net.ServiceSubnet : net.PodSubnet, "");
  }
}

// A bad zone gets the CheckTimeZoneName error wrapped in the setter's prefix, and the previously
// stored zone is kept.
TEST(ModelTimeZoneSetter, KnownZoneStoredUnknownZoneRejected) {
  Cluster c;
  ASSERT_FALSE(c.SetTimeZone("UTC"));
  EXPECT_EQ(c.TimeZone, "UTC");
  for (const char* bad : {"Mars/Base", "../../etc/passwd", "Europe", ""}) {
    util::Error err = c.SetTimeZone(bad);
    ASSERT_TRUE(err.failed()) << bad;
    EXPECT_TRUE(StartsWith(err.message(), "ошибка проверки часового пояса: ")) << err.message();
    EXPECT_EQ(c.TimeZone, "UTC");
  }
}

// Every call replaces the old list. Empty input gives an empty list, while "," gives two empty
// entries, and blanks around names are kept.
TEST(ModelNtp, SplitAtEveryCommaWithoutTrimming) {
  struct Case {
    std::string in;
    std::vector<std::string> want;
  } cases[] = {
      {"a,,b", {"a", "", "b"}},
      {"", {}},
      {" ntp1 , ntp2", {" ntp1 ", " ntp2"}},
      {",", {"", ""}},
      {"pool.ntp.org", {"pool.ntp.org"}},
  };
  for (const auto& c : cases) {
    Cluster cl;
    cl.NtpServers = {"old"};
    cl.SetNTPServers(c.in);
    EXPECT_EQ(cl.NtpServers, c.want) << c.in;
  }
}

// NewClusterConfig is used so the registry starts at the default; a host with an underscore is
// rejected and the default stays.
TEST(ModelRegistry, InvalidHostRejectedUnchanged) {
  Cluster c = NewClusterConfig();
  util::Error err = c.SetSystemRegistry("reg_corp:5000");
  ASSERT_TRUE(err.failed());
  EXPECT_TRUE(StartsWith(err.message(), "некорректный адрес registry reg_corp:5000, некорректный хост ")) << err.message();
  EXPECT_EQ(c.ServicesConfig.SystemRegistry, settings::kDefaultRegistry);
}

// For the exempt registry the setter stores only the bare host and skips the release check, so no
// network is needed. That host is not the default, so IsDefaultRepo is false.
TEST(ModelRegistry, ExemptRegistryStoredAsHostWithoutCheck) {
  Cluster c;
  c.ServicesConfig.OrdanReleaseVersion = "2.5";
  const std::string url = std::string("https://user@") + settings::kExemptRegistry + "/v2/ordan?x=1";
  ASSERT_FALSE(c.SetSystemRegistry(url));
  EXPECT_EQ(c.ServicesConfig.SystemRegistry, settings::kExemptRegistry);
  EXPECT_FALSE(c.IsDefaultRepo());
  EXPECT_EQ(c.GetSystemRegistry(), settings::kExemptRegistry);
}

// An unreachable registry produces the same "does not support version" message as an unsupported
// release, and the host:port is still stored.
TEST(ModelRegistry, UnreachableRegistryStaysStoredWithVersionMessage) {
  Cluster c;
  c.ServicesConfig.OrdanReleaseVersion = "2.5";
  // Nothing listens on port 1 of the loopback: the release check fails at once.
  util::Error err = c.SetSystemRegistry("https://127.0.0.1:1/v2/path");
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.message(), "127.0.0.1:1 не поддерживает версию 2.5");
  EXPECT_EQ(c.ServicesConfig.SystemRegistry, "127.0.0.1:1");
}

// An empty field makes the getter return the default, but IsDefaultRepo checks the stored text, so
// empty text and the default with a port both count as not default.
TEST(ModelRegistry, GetterFallsBackToDefaultWhenEmpty) {
  Cluster c;
  EXPECT_EQ(c.GetSystemRegistry(), settings::kDefaultRegistry);
  EXPECT_FALSE(c.IsDefaultRepo());
  c.ServicesConfig.SystemRegistry = std::string(settings::kDefaultRegistry) + ":443";
  EXPECT_FALSE(c.IsDefaultRepo());
}

// A valid URL is reduced to host:port, and an invalid one leaves the previous endpoint in place.
TEST(ModelMonitoring, EndpointStoredAsHostWithPort) {
  Cluster c;
  ASSERT_FALSE(c.SetRemoteMonitoringEndpoint("https://vm.corp:8428/insert/0"));
  EXPECT_EQ(c.ServicesConfig.RemoteVictoriaMetricsEndpoint, "vm.corp:8428");
  util::Error err = c.SetRemoteMonitoringEndpoint("vm_corp");
  ASSERT_TRUE(err.failed());
  EXPECT_TRUE(StartsWith(err.message(), "некорректный адрес кластера мониторинга vm_corp, ")) << err.message();
  EXPECT_EQ(c.ServicesConfig.RemoteVictoriaMetricsEndpoint, "vm.corp:8428");
}

// The path is stored before any check, so failures leave it set while the key data stays empty. A
// directory fails with the CheckPathExist type message wrapped in the key prefix.
TEST(ModelSSHKey, EmptyMissingDirectoryAndReadableKey) {
  test_support::TempDir tmp;
  Cluster c;
  util::Error empty = c.SetSSHPrivateKey("");
  ASSERT_TRUE(empty.failed());
  EXPECT_EQ(empty.message(), "приватный ключ на задан");

  const std::string missing = tmp.path() + "/none";
  util::Error err = c.SetSSHPrivateKey(missing);
  ASSERT_TRUE(err.failed());
  EXPECT_TRUE(StartsWith(err.message(), "ошибка чтения приватного ssh-ключа по пути " + missing + ": ")) << err.message();
  EXPECT_EQ(c.SSHPrivateKey, missing);  // stored at once, before the checks

  err = c.SetSSHPrivateKey(tmp.path());
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.message(), "ошибка чтения приватного ssh-ключа по пути " + tmp.path() + ": ошибка проверки типа по пути " +
                               tmp.path());
  EXPECT_TRUE(c.SSHPrivateKeyData.empty());

  std::ofstream(tmp.path() + "/id_ed25519") << "KEY DATA\n";
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  // The working directory is restored before the result is asserted, so an early ASSERT return
  // cannot leave later tests in the temporary directory. "./sub/../id_ed25519" resolves lexically
  // to the key file even though "sub" does not exist.
  ASSERT_EQ(chdir(tmp.path().c_str()), 0);
  util::Error ok = c.SetSSHPrivateKey("./sub/../id_ed25519");
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_FALSE(ok) << ok.message();
  EXPECT_EQ(c.SSHPrivateKey, tmp.path() + "/id_ed25519");
  EXPECT_EQ(c.SSHPrivateKeyData, "KEY DATA\n");
}

// For a single-node layout, SetUpDefaults takes the endpoint from the master marked as bootstrap
// (m1, not the first entry) and adds ":6443".
TEST(ModelDefaults, SingleNodeEndpointComesFromTheBootstrapMaster) {
  Cluster c;
  c.SetControlplaneSingleNode();
  c.MasterNodes = {model_test::MakeNode("master", "m0", "10.0.0.10", "debian"),
                   model_test::MakeNode("master", "m1", "10.0.0.11", "debian", true)};
  ASSERT_FALSE(c.SetUpDefaults());
  EXPECT_EQ(c.GetClusterEndpoint(), "10.0.0.11:6443");
  EXPECT_EQ(c.ServicesConfig.ControlPlaneEndpoint, "10.0.0.11:6443");
  EXPECT_EQ(c.ServicesConfig.ClusterAPIVIP, "10.0.0.11");

  // A set endpoint is kept; so is the empty one of a highly available cluster.
  ASSERT_FALSE(c.SetUpDefaults());
  // A second call leaves CertSANs at one entry, which shows the endpoint was not set again. A
  // highly available layout gets no endpoint from SetUpDefaults.
  EXPECT_EQ(c.ClusterConfig.APIServer.CertSANs.size(), 1u);
  Cluster ha;
  ha.SetControlplaneHighlyAvailable();
  ha.MasterNodes = c.MasterNodes;
  ASSERT_FALSE(ha.SetUpDefaults());
  EXPECT_EQ(ha.GetClusterEndpoint(), "");
}

// A layout that is not set is handled like a single node, so a master list with no bootstrap node
// fails and leaves the endpoint empty.
TEST(ModelDefaults, NoBootstrapMasterIsAnError) {
  Cluster c;  // layout not set counts as not highly available
  c.MasterNodes = {model_test::MakeNode("master", "m0", "10.0.0.10", "debian")};
  util::Error err = c.SetUpDefaults();
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.message(), "ошибка настройки ClusterEndpoint: параметр не задан и не добавлены master-узлы");
  EXPECT_EQ(c.GetClusterEndpoint(), "");
  EXPECT_EQ(ErrNonUniqNode.message(), "узлы должны быть уникальны");
}

// GetContext creates the context on first use, and later calls return a context that shares its
// cancellation.
TEST(ModelContext, CreatedOnFirstUseAndShared) {
  Cluster c;
  EXPECT_FALSE(c.ctx.has_value());
  util::Context first = c.GetContext();
  EXPECT_TRUE(c.ctx.has_value());
  first.Cancel();
  EXPECT_TRUE(c.GetContext().Cancelled());
}

// Only a debug logger that is not quiet writes the initialisation entry to the given stream.
TEST(ModelLogger, InitLoggerWritesDebugEntryOnlyWithDebug) {
  struct Case {
    bool debug, quiet;
    std::string want;
  } cases[] = {
      {true, false, "Логгер инициализирован\t{\"quiet\": false, \"debug\": true}\n"},
      {false, false, ""},
      {true, true, ""},
  };
  for (const auto& tc : cases) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    Cluster c;
    c.InitLogger(tc.debug, tc.quiet, out);
    ASSERT_NE(c.LoggerProxy, nullptr);
    EXPECT_EQ(c.LoggerProxy->IsDebug(), tc.debug);
    EXPECT_EQ(c.LoggerProxy->IsQuiet(), tc.quiet);
    // The file is flushed and rewound before reading it back. The logger is reset before fclose so
    // it cannot write to a closed stream.
    std::fflush(out);
    std::rewind(out);
    std::string got;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), out)) > 0) got.append(buf, n);
    c.LoggerProxy.reset();
    std::fclose(out);
    EXPECT_EQ(got, tc.want) << tc.debug << tc.quiet;
  }
}

}  // namespace
}  // namespace clusterconfig
