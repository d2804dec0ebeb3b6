/*
 * Tests how Cluster records become kubeadm and kubelet YAML documents: the exact text for simple
 * records, golden files and published key sets for whole node files, and the exact or prefixed
 * messages of each failure. Fixtures build a single-node or highly available cluster, and the join
 * path gets an injected token updater. Concurrent joins check that the updater runs under the
 * cluster's mutex. The hardening tests pass an injected random source to SecureClusterConfig to
 * make its encryption key deterministic. The WorkDir fixture gives each file-writing test of
 * GenerateAndSafeClusterConfig its own temporary directory, which is removed afterwards.
 */
#include "clusterconfig/kubeadm.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "apis/kubeadm/defaults.h"
#include "clusterconfig/kubeadm_keys.h"
#include "util/text.h"

namespace clusterconfig {
namespace {

namespace kubeadm = apis::kubeadm;
using nodeconfig::ClusterNode;

// The fixed token that FakeUpdateTokens writes and that the join tests look for in every join
// file; kCAHash is passed through unchanged as the only discovery hash.
const char* kToken = "abcdef.0123456789abcdef";
const char* kCAHash = "sha256:5f3c8b1a2d4e6f708192a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f8";

// Builds a node not yet in the cluster. Only the master passed bootstrap = true is used for the
// bootstrap file, and a 32-character machine ID leads to a providerID in the node's kubelet
// document.
ClusterNode Node(const char* type, std::array<uint8_t, 4> addr, const char* machineID, bool bootstrap = false) {
  ClusterNode n(type, nodeconfig::NodeStateNotInCluster, nullptr);
  n.IPv4.Address = addr;
  n.MachineID = machineID;
  n.BootstrapNode = bootstrap;
  return n;
}

// Stands in for UpdateClusterBootstrapTokens: the token and hash of this run
// written into the shared join record.
util::Error FakeUpdateTokens(Cluster& c) {
  kubeadm::BootstrapTokenDiscovery d;
  d.Token = kToken;
  d.APIServerEndpoint = c.ClusterConfig.ControlPlaneEndpoint;
  d.CACertHashes = {kCAHash};
  c.Join.Discovery.BootstrapToken = d;
  return {};
}

// Bytes 0, 1, 2, ... after a run of bytes that must be redrawn.
util::Error CountingRandom(unsigned char* buf, size_t n) {
  // 234 = 3 * 78 is the largest multiple of the 78-character alphabet not above 256; bytes
  // 234..255 would make 22 of the characters more likely, which is why such bytes must be redrawn.
  static_assert(256 / 78 * 78 == 234);
  // The first 8 bytes are 234..241, all of them redrawn, and the bytes after them count from 0:
  // byte 8 is 0 and byte 39 is 31.
  for (size_t i = 0; i < n; ++i) buf[i] = i < 8 ? static_cast<unsigned char>(234 + i) : static_cast<unsigned char>(i - 8);
  return {};
}

// A three-master cluster behind the VIP 10.0.0.100 with one worker, a private
// registry and the hardening of a secure install; the records set as the option
// setters set them.
Cluster HACluster() {
  // EXPECT and not ASSERT is used below because gtest's ASSERT macros only work in functions that
  // return void; a failure is recorded and the cluster is still returned.
  Cluster c = NewClusterConfig();
  c.SetControlplaneHighlyAvailable();
  // The chained assignments keep the kubeadm record and ServicesConfig in agreement.
  c.ClusterConfig.ClusterName = c.ServicesConfig.ClusterName = "prod";
  c.ClusterConfig.ControlPlaneEndpoint = c.ServicesConfig.ControlPlaneEndpoint = "10.0.0.100:6443";
  c.ServicesConfig.ClusterAPIVIP = "10.0.0.100";
  c.ClusterConfig.APIServer.CertSANs.push_back("10.0.0.100");
  // The HighlyAvailableSecureGoldenFiles test checks that "corp" from this registry appears
  // nowhere in the generated files.
  c.ServicesConfig.SystemRegistry = "registry.corp.example:5000";
  c.ServicesConfig.Ingress = "*.apps.prod.example";
  c.ServicesConfig.IngressVIP = "10.0.0.101";
  c.MasterNodes = {Node("master", {10, 0, 0, 11}, "0123456789abcdef0123456789abcd11", true),
                   Node("master", {10, 0, 0, 12}, "0123456789abcdef0123456789abcd12"),
                   Node("master", {10, 0, 0, 13}, "0123456789abcdef0123456789abcd13")};
  c.WorkerNodes = {Node("worker", {10, 0, 0, 21}, "0123456789abcdef0123456789abcd21")};
  // With CountingRandom the encryption key is the same on every run, so the output stays
  // comparable with the golden files.
  EXPECT_FALSE(SecureClusterConfig(c, CountingRandom).failed());
  return c;
}

std::string ReadFile(const std::string& path) {
  // A path that cannot be opened gives an empty string, which ExpectGolden reports as a missing
  // golden file.
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares with a golden file; on a difference the actual text is left next to the
// build for review.
void ExpectGolden(const std::string& name, const std::string& actual) {
  std::string path = std::string(ORDCTL_SOURCE_DIR) + "/tests/clusterconfig/testdata/" + name;
  std::string want = ReadFile(path);
  // Even when the golden file is missing, the comparison still fails and the .actual file is
  // written, so it can be copied in as the new golden file.
  EXPECT_FALSE(want.empty()) << "missing " << path;
  EXPECT_EQ(actual, want) << name;
  // The temporary stream writes and closes within this statement.
  if (actual != want) std::ofstream(std::string(ORDCTL_BINARY_DIR) + "/" + name + ".actual") << actual;
}

// Every document of a file parses and uses only keys of the published types.
void ExpectPublishedKeys(const std::string& file) {
  std::vector<YAML::Node> docs;
  // LoadAll throws on malformed YAML. An ASSERT in this helper only returns from the helper, so
  // the calling test goes on after a failure here.
  ASSERT_NO_THROW(docs = YAML::LoadAll(file));
  ASSERT_FALSE(docs.empty());
  for (const auto& doc : docs) {
    ASSERT_TRUE(doc.IsMap());
    // Indexing a const node does not add the key, and a missing key converts to false.
    ASSERT_TRUE(doc["kind"]) << "document without kind";
    std::string kind = doc["kind"].as<std::string>();
    auto allowed = kubeadm_keys::KeysForKind(kind);
    // An unknown kind gives an empty set that would flag every key; stopping here names the kind
    // instead.
    ASSERT_FALSE(allowed.empty()) << kind;
    std::vector<std::string> unknown;
    // An empty path starts the walk at the document's top-level keys.
    kubeadm_keys::CollectUnknownKeys(doc, "", allowed, unknown);
    EXPECT_TRUE(unknown.empty()) << kind << ": " << util::Join(unknown, ", ");
    std::string api = doc["apiVersion"].as<std::string>();
    // Only the kubelet document uses the kubelet API group; all the others are kubeadm v1beta3.
    EXPECT_EQ(api, kind == "KubeletConfiguration" ? "kubelet.config.k8s.io/v1beta1" : "kubeadm.k8s.io/v1beta3");
  }
}

TEST(KubeadmDocuments, SingleNodeDefaults) {
  Cluster c = NewClusterConfig();
  c.SetControlplaneSingleNode();
  c.MasterNodes = {Node("master", {192, 168, 1, 10}, "", true)};
  c.ClusterConfig.ClusterName = "lab";
  c.ClusterConfig.ControlPlaneEndpoint = "192.168.1.10:6443";
  c.ClusterConfig.APIServer.CertSANs = {"192.168.1.10"};

  // The exact text also fixes the key order: the nodeRegistration fields, then skipPhases, with
  // kind and apiVersion last.
  auto init = GetKubeadmInitConfiguration(c);
  ASSERT_TRUE(init.ok()) << init.error().message();
  EXPECT_EQ(*init,
            "nodeRegistration:\n"
            "  criSocket: unix:///run/containerd/containerd.sock\n"
            "  imagePullPolicy: IfNotPresent\n"
            "skipPhases:\n"
            "- addon/kube-proxy\n"
            "kind: InitConfiguration\n"
            "apiVersion: kubeadm.k8s.io/v1beta3\n");

  // The node file holds several documents; each must match the golden file and use only published
  // keys.
  auto file = GetKubeadmBootstrapNodeConfig(c);
  ASSERT_TRUE(file.ok()) << file.error().message();
  ExpectGolden("kubeadm_single_node.yaml", *file);
  ExpectPublishedKeys(*file);
}

TEST(KubeadmDocuments, EmptyRecordsGiveEmptyDocuments) {
  Cluster c = NewClusterConfig();
  c.Init = kubeadm::InitConfiguration{};
  c.Init.TypeMeta = {"InitConfiguration", "kubeadm.k8s.io/v1beta3"};
  // Only kind and apiVersion are set, yet the result is empty: a record with nothing else renders
  // as no text at all, not as a bare header.
  EXPECT_EQ(*GetKubeadmInitConfiguration(c), "");
  EXPECT_EQ(*GetKubeadmJoinConfiguration(c, kubeadm::JoinConfiguration{}), "");
  // The kubernetesVersion is read from the record, so an empty ClusterConfiguration
  // has no version to render for.
  c.ClusterConfig = kubeadm::ClusterConfiguration{};
  c.ClusterConfig.KubernetesVersion = "1.28.3";
  EXPECT_EQ(*GetKubeadmClusterConfiguration(c),
            "kubernetesVersion: 1.28.3\nkind: ClusterConfiguration\napiVersion: kubeadm.k8s.io/v1beta3\n");
}

TEST(KubeadmDocuments, ClusterConfigurationNetworkingAndLists) {
  Cluster c = NewClusterConfig();
  c.ClusterConfig.Networking.PodSubnet = "10.244.0.0/16";
  // The duplicate SAN is set on purpose; the expected text keeps both, in order.
  c.ClusterConfig.APIServer.CertSANs = {"10.0.0.5", "10.0.0.5"};
  auto doc = GetKubeadmClusterConfiguration(c);
  ASSERT_TRUE(doc.ok());
  // Only PodSubnet is set here, yet dnsDomain and serviceSubnet appear too, and the three keys
  // come out in alphabetical order.
  EXPECT_NE(doc->find("networking:\n  dnsDomain: cluster.local\n  podSubnet: 10.244.0.0/16\n"
                      "  serviceSubnet: 10.96.0.0/12\n"),
            std::string::npos)
      << *doc;
  EXPECT_NE(doc->find("apiServer:\n  certSANs:\n  - 10.0.0.5\n  - 10.0.0.5\n  extraArgs:\n"), std::string::npos)
      << *doc;
  // Empty blocks of the record are dropped with the empty record's.
  EXPECT_EQ(doc->find("dns:"), std::string::npos);
  // Empty maps are left out rather than written as "{}".
  EXPECT_EQ(doc->find("{}"), std::string::npos);
}

TEST(KubeadmDocuments, VersionErrors) {
  Cluster c = NewClusterConfig();
  c.MasterNodes = {Node("master", {10, 0, 0, 1}, "", true)};
  c.ClusterConfig.KubernetesVersion = "latest";
  // The init document fails on the version held in ClusterConfig, so rendering InitConfiguration
  // reads that version too.
  auto init = GetKubeadmInitConfiguration(c);
  ASSERT_FALSE(init.ok());
  EXPECT_TRUE(util::HasPrefix(init.error().message(), "ошибка парсинга версии kubernetes: ")) << init.error().message();
  auto file = GetKubeadmBootstrapNodeConfig(c);
  ASSERT_FALSE(file.ok());
  // The bootstrap file prefixes the cause with its generation message and keeps the whole text of
  // the cause.
  EXPECT_TRUE(util::HasPrefix(file.error().message(),
                              "ошибка генерации конфигурации кластера: ошибка парсинга версии kubernetes: "))
      << file.error().message();

  // "v1.20" parses, since the message now has the YAML-creation prefix instead of the parse
  // prefix, but ClusterConfiguration refuses it; "v1.28" is accepted.
  c.ClusterConfig.KubernetesVersion = "v1.20";
  auto old = GetKubeadmClusterConfiguration(c);
  ASSERT_FALSE(old.ok());
  EXPECT_TRUE(util::HasPrefix(old.error().message(), "ошибка создания yaml для инициализации кластера: "))
      << old.error().message();
  c.ClusterConfig.KubernetesVersion = "v1.28";
  EXPECT_TRUE(GetKubeadmClusterConfiguration(c).ok());
}

TEST(KubeadmDocuments, SerialisationFailures) {
  Cluster c = NewClusterConfig();
  c.MasterNodes = {Node("master", {10, 0, 0, 1}, "", true)};
  // 0xff can never occur in UTF-8, so the YAML emitter refuses the name.
  c.ClusterConfig.ClusterName = "bad\xff";
  auto doc = GetKubeadmClusterConfiguration(c);
  ASSERT_FALSE(doc.ok());
  EXPECT_EQ(doc.error().message(), "ошибка создания yaml для инициализации кластера: yaml: текст не в кодировке UTF-8");
  auto file = GetKubeadmBootstrapNodeConfig(c);
  ASSERT_FALSE(file.ok());
  EXPECT_TRUE(util::HasPrefix(file.error().message(),
                              "ошибка генерации конфигурации кластера: ошибка создания yaml для инициализации кластера: "));

  c.ClusterConfig.ClusterName = "ok";
  // 0xc3 starts a two-byte sequence, but "(" is not a continuation byte, so this is invalid UTF-8
  // as well.
  c.Kubelet.ClusterDomain = "\xc3(";
  auto kubelet = GetKubeadmKubeletConfiguration(c, &c.MasterNodes[0]);
  ASSERT_FALSE(kubelet.ok());
  EXPECT_EQ(kubelet.error().message(), "ошибка создания yaml для kubelet кластера: yaml: текст не в кодировке UTF-8");
  file = GetKubeadmBootstrapNodeConfig(c);
  ASSERT_FALSE(file.ok());
  // Unlike the cluster-document error, the kubelet error reaches the bootstrap file's result with
  // no extra prefix.
  EXPECT_EQ(file.error().message(), kubelet.error().message());
}

TEST(KubeadmDocuments, KubeletProviderIDFromUUID) {
  Cluster c = NewClusterConfig();
  // A null node is refused with its own message instead of being rendered.
  auto none = GetKubeadmKubeletConfiguration(c, nullptr);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "ошибка получения узла кластера");

  // One character short of 32, so no providerID is emitted; this kubelet document's keys come out
  // in alphabetical order.
  ClusterNode noUUID = Node("worker", {10, 0, 0, 2}, "0123456789abcdef0123456789abcde");  // 31 characters
  auto a = GetKubeadmKubeletConfiguration(c, &noUUID);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a,
            "apiVersion: kubelet.config.k8s.io/v1beta1\n"
            "cgroupDriver: systemd\n"
            "enableProfilingHandler: false\n"
            "kind: KubeletConfiguration\n"
            "nodeStatusUpdateFrequency: 4s\n"
            "rotateCertificates: true\n"
            "tlsMinVersion: VersionTLS13\n");

  ClusterNode withUUID = Node("worker", {10, 0, 0, 2}, "0123456789abcdef0123456789abcdef");
  auto b = GetKubeadmKubeletConfiguration(c, &withUUID);
  ASSERT_TRUE(b.ok());
  EXPECT_NE(b->find("\nproviderID: ordan://01234567-89ab-cdef-0123-456789abcdef\n"), std::string::npos) << *b;
  EXPECT_EQ(c.Kubelet.ProviderID, "");  // the shared record is not touched
}

TEST(KubeadmDocuments, BootstrapFileNeedsBootstrapMaster) {
  Cluster c = NewClusterConfig();
  // No master carries the bootstrap mark, so there is no node to build the file for.
  c.MasterNodes = {Node("master", {10, 0, 0, 1}, "")};
  auto file = GetKubeadmBootstrapNodeConfig(c);
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().message(), "ошибка получения bootstrap-узла");
}

TEST(KubeadmDocuments, HighlyAvailableSecureGoldenFiles) {
  Cluster c = HACluster();
  auto first = GetKubeadmBootstrapNodeConfig(c);
  ASSERT_TRUE(first.ok()) << first.error().message();
  ExpectGolden("kubeadm_ha_bootstrap.yaml", *first);
  ExpectPublishedKeys(*first);

  // A joining master and a worker each get their own file, built from the shared cluster and the
  // token that the updater writes.
  auto master = GetKubeadmNonBootstrapConfig(c, c.MasterNodes[1], FakeUpdateTokens);
  ASSERT_TRUE(master.ok()) << master.error().message();
  ExpectGolden("kubeadm_ha_join_master.yaml", *master);
  ExpectPublishedKeys(*master);

  auto worker = GetKubeadmNonBootstrapConfig(c, c.WorkerNodes[0], FakeUpdateTokens);
  ASSERT_TRUE(worker.ok()) << worker.error().message();
  ExpectGolden("kubeadm_ha_join_worker.yaml", *worker);
  ExpectPublishedKeys(*worker);

  // Separators only between documents; the private registry does not reach kubeadm.
  for (const std::string* f : {&*first, &*master, &*worker}) {
    // Three pieces means two separators, that is, three documents per file with no leading or
    // trailing "---".
    EXPECT_EQ(util::Split(*f, "---\n").size(), 3u);
    // kubeadm gets this image repository whatever SystemRegistry says.
    EXPECT_NE(f->find("imageRepository: registry.ordan.example\n"), std::string::npos);
    EXPECT_EQ(f->find("corp"), std::string::npos);
  }
  // The shared record gained the discovery token but never a control-plane section.
  EXPECT_FALSE(c.Join.ControlPlane.has_value());
  ASSERT_TRUE(c.Join.Discovery.BootstrapToken.has_value());
}

TEST(KubeadmDocuments, JoinCredentialsFailures) {
  Cluster c = HACluster();
  util::Error cause = util::Error::New("token create failed");
  auto r = GetKubeadmNonBootstrapConfig(c, c.WorkerNodes[0], [&](Cluster&) { return cause; });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "ошибка получения токена подключения к кластеру: token create failed");
  // is() finds the original cause through the wrapping message, so callers can match on the
  // updater's error.
  EXPECT_TRUE(r.error().is(cause));
  // A null updater gives an error instead of a file.
  EXPECT_FALSE(GetKubeadmNonBootstrapConfig(c, c.WorkerNodes[0], nullptr).ok());
}

TEST(KubeadmDocuments, ConcurrentJoinsRefreshUnderTheMutex) {
  Cluster c = HACluster();
  std::atomic<int> inside{0}, overlaps{0}, calls{0}, creations{0};
  // inside counts the updaters running at once; a value above zero on entry means two of them
  // overlapped.
  auto update = [&](Cluster& cl) {
    if (inside.fetch_add(1) != 0) overlaps++;
    calls++;
    // Only the first caller finds bootsrapToken empty; if the calls were not serialised, the 5 ms
    // sleep would let a second caller see it empty as well and raise creations to 2.
    if (cl.bootsrapToken.empty()) {
      creations++;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      cl.bootsrapToken = kToken;
    }
    util::Error err = FakeUpdateTokens(cl);
    inside--;
    return err;
  };
  // The worker appears twice, so two joins of the same node also run at the same time.
  std::vector<ClusterNode> nodes = {c.MasterNodes[1], c.MasterNodes[2], c.WorkerNodes[0], c.WorkerNodes[0]};
  std::vector<std::string> files(nodes.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < nodes.size(); ++i)
    threads.emplace_back([&, i] {
      auto f = GetKubeadmNonBootstrapConfig(c, nodes[i], update);
      if (f.ok()) files[i] = *f;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  // One updater call per join: 4 calls, of which only the first creates the token.
  EXPECT_EQ(calls.load(), 4);
  EXPECT_EQ(creations.load(), 1);
  for (size_t i = 0; i < files.size(); ++i) {
    // A failed join leaves files[i] empty, so it fails here with its index.
    EXPECT_NE(files[i].find(std::string("token: ") + kToken), std::string::npos) << i;
    // The controlPlane block appears exactly in the files of masters.
    EXPECT_EQ(files[i].find("controlPlane:") != std::string::npos, nodes[i].Type == "master") << i;
  }
}

TEST(KubeadmDocuments, RecordsSurviveTheClusterFile) {
  Cluster c = HACluster();
  ASSERT_FALSE(FakeUpdateTokens(c).failed());
  // Non-default values show that fractional numbers and durations survive the round trip.
  c.Kubelet.MemoryThrottlingFactor = 0.8;
  c.Kubelet.ShutdownGracePeriod = util::Duration::Seconds(90);
  auto text = c.Marshal();
  ASSERT_TRUE(text.ok()) << text.error().message();
  auto back = LoadClusterConfig(*text);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_TRUE(back->Init == c.Init);
  EXPECT_TRUE(back->Join == c.Join);
  EXPECT_TRUE(back->ClusterConfig == c.ClusterConfig);
  EXPECT_TRUE(back->Kubelet == c.Kubelet);
  // With the nodes copied over, the two bootstrap files differ only if the records compared above
  // differ.
  back->MasterNodes = c.MasterNodes;
  EXPECT_EQ(*GetKubeadmBootstrapNodeConfig(*back), *GetKubeadmBootstrapNodeConfig(c));
}

TEST(SecureClusterConfig, AddsHardeningOnceAndKeepsExistingValues) {
  Cluster c = NewClusterConfig();
  auto& apiArgs = c.ClusterConfig.APIServer.ControlPlaneComponent.ExtraArgs;
  // An administrator's value for a hardening argument must be kept.
  apiArgs["request-timeout"] = "120s";
  c.ClusterConfig.APIServer.ControlPlaneComponent.ExtraVolumes = {
      {"audit-log", "/srv/audit/", "/var/log/kube-api-audit/", false, "Directory"}};

  ASSERT_FALSE(SecureClusterConfig(c, CountingRandom).failed());
  EXPECT_TRUE(c.Secure);
  EXPECT_EQ(apiArgs.at("request-timeout"), "120s");
  // Every other secure argument of the table is added with its own value.
  for (const auto& a : kubeadm::kSecureAPIServerExtraArgs)
    if (std::string(a.Name) != "request-timeout") {
      EXPECT_EQ(apiArgs.at(a.Name), a.Value) << a.Name;
    }
  EXPECT_EQ(apiArgs.at("authorization-mode"), "Node,RBAC");
  const auto& vols = c.ClusterConfig.APIServer.ControlPlaneComponent.ExtraVolumes;
  // 3 = the administrator's "audit-log" first, then "audit" and "secret-encryption" appended in
  // that order.
  ASSERT_EQ(vols.size(), 3u);
  EXPECT_EQ(vols[0].HostPath, "/srv/audit/");  // the administrator's volume of that name stays
  EXPECT_EQ(vols[1].Name, "audit");
  EXPECT_TRUE(vols[1].ReadOnly);
  EXPECT_EQ(vols[1].PathType, "File");
  EXPECT_EQ(vols[2].Name, "secret-encryption");
  EXPECT_EQ(c.ClusterConfig.ControllerManager.ExtraArgs.at("terminated-pod-gc-threshold"), "10");
  EXPECT_EQ(c.ClusterConfig.ControllerManager.ExtraArgs.at("tls-min-version"), "VersionTLS13");
  EXPECT_EQ(c.ClusterConfig.ControllerManager.ExtraArgs.at("node-monitor-period"), "2s");
  EXPECT_TRUE(c.Kubelet.ProtectKernelDefaults);
  EXPECT_TRUE(c.Kubelet.ServerTLSBootstrap);
  // The first 32 usable bytes 0..31 pick the first 32 characters of the alphabet.
  EXPECT_EQ(c.EncryptionConfiguration, "YWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXpBQkNERUY=");

  // A second call changes nothing but the key.
  Cluster before = c;
  // Without an explicit source the default random source is used, so only the key differs from the
  // first call.
  ASSERT_FALSE(SecureClusterConfig(c).failed());
  EXPECT_TRUE(c.ClusterConfig == before.ClusterConfig);
  EXPECT_TRUE(c.Kubelet == before.Kubelet);
  EXPECT_NE(c.EncryptionConfiguration, before.EncryptionConfiguration);
}

TEST(SecureClusterConfig, FailedRandomSourceChangesNothing) {
  Cluster c = NewClusterConfig();
  Cluster before = c;
  // The random source fails: the cluster must keep every record and Secure must stay false.
  util::Error err = SecureClusterConfig(c, [](unsigned char*, size_t) { return util::Error::New("no entropy"); });
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.message(), "ошибка генерации ключа шифрования: no entropy");
  EXPECT_FALSE(c.Secure);
  EXPECT_TRUE(c.ClusterConfig == before.ClusterConfig);
  EXPECT_EQ(c.EncryptionConfiguration, "");
}

TEST(SecureClusterConfig, KeysAreUniformOverTheAlphabet) {
  const std::string alphabet = kubeadm::kEncryptionKeyAlphabet;
  ASSERT_EQ(alphabet.size(), 78u);
  std::map<char, int> counts;
  std::set<std::string> keys;
  for (int i = 0; i < 400; ++i) {
    auto key = GenerateEncryptionKey();
    ASSERT_TRUE(key.ok());
    // 44 base64 characters encode ceil(32 / 3) = 11 groups of 3 bytes, that is 32 raw bytes plus
    // padding.
    ASSERT_EQ(key->size(), 44u);
    keys.insert(*key);
    std::vector<unsigned char> bytes = YAML::DecodeBase64(*key);
    std::string raw(bytes.begin(), bytes.end());
    ASSERT_EQ(raw.size(), 32u);
    for (char ch : raw) {
      ASSERT_NE(alphabet.find(ch), std::string::npos) << ch;
      counts[ch]++;
    }
  }
  // 400 distinct keys: a repeat would point to a fixed or reused source.
  EXPECT_EQ(keys.size(), 400u);
  // 12800 draws over 78 characters: about 164 each; every character appears and
  // none is far off.
  EXPECT_EQ(counts.size(), 78u);
  for (const auto& [ch, n] : counts) {
    // 12800 / 78 is about 164; 100 and 240 leave a wide margin, so a correct generator should not
    // trip them.
    EXPECT_GT(n, 100) << ch;
    EXPECT_LT(n, 240) << ch;
  }
}

class WorkDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so tmpl holds the created path afterwards.
    char tmpl[] = "/tmp/kubeadm_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps TearDown from throwing if removal fails.
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_;
};

TEST_F(WorkDir, GenerateAndSafeClusterConfigWritesTheFirstNodesFile) {
  Cluster c = HACluster();
  c.workDir = dir_;
  std::string path = dir_ + "/clusterconfig.yaml";
  // An existing file with mode 0600 must be replaced, both in content and in mode.
  std::ofstream(path) << "old";
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);

  util::Error err = GenerateAndSafeClusterConfig(c);
  ASSERT_FALSE(err.failed()) << err.message();
  EXPECT_EQ(ReadFile(path), *GetKubeadmBootstrapNodeConfig(c));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file-type bits and leaves permissions plus setuid, setgid and sticky, so
  // 0744 is checked exactly.
  EXPECT_EQ(st.st_mode & 07777, 0744u);
}

// A dry run validates and builds the file, and leaves the work directory as it was.
TEST_F(WorkDir, GenerateAndSafeClusterConfigInADryRunWritesNothing) {
  Cluster c = HACluster();
  c.workDir = dir_;
  c.DryRun = true;
  std::string path = dir_ + "/clusterconfig.yaml";
  std::ofstream(path) << "earlier";
  ASSERT_FALSE(GenerateAndSafeClusterConfig(c).failed());
  EXPECT_EQ(ReadFile(path), "earlier");
  // Validation still runs in a dry run, and so does generation below.
  c.MasterNodes[1].BootstrapNode = true;
  EXPECT_TRUE(util::HasPrefix(GenerateAndSafeClusterConfig(c).message(), "ошибка проверки конфигурации кластера: "));
  c.MasterNodes[1].BootstrapNode = false;
  c.ClusterConfig.KubernetesVersion = "x";
  EXPECT_TRUE(util::HasPrefix(GenerateAndSafeClusterConfig(c, nullptr).message(), "ошибка генерации конфигурации кластера: "));
  EXPECT_EQ(ReadFile(path), "earlier");
}

TEST_F(WorkDir, GenerateAndSafeClusterConfigFailures) {
  Cluster c = HACluster();
  c.workDir = dir_;
  std::string path = dir_ + "/clusterconfig.yaml";
  // Two bootstrap marks: the inventory's validation fails and nothing is written.
  c.MasterNodes[1].BootstrapNode = true;
  util::Error err = GenerateAndSafeClusterConfig(c);
  EXPECT_TRUE(util::HasPrefix(err.message(), "ошибка проверки конфигурации кластера: некорректная конфигурация кластера: "))
      << err.message();
  // Neither failure creates the file.
  EXPECT_FALSE(std::ifstream(path).good());
  c.MasterNodes[1].BootstrapNode = false;

  c.ClusterConfig.KubernetesVersion = "x";
  err = GenerateAndSafeClusterConfig(c, nullptr);
  EXPECT_TRUE(util::HasPrefix(err.message(), "ошибка генерации конфигурации кластера: ")) << err.message();
  EXPECT_FALSE(std::ifstream(path).good());

  c.ClusterConfig.KubernetesVersion = "1.28.3";
  // A directory that does not exist makes only the write step fail, after validation and
  // generation succeed.
  c.workDir = dir_ + "/missing/dir";
  err = GenerateAndSafeClusterConfig(c, nullptr);
  EXPECT_TRUE(util::HasPrefix(err.message(), "ошибка записи файла конфигурации кластера: ")) << err.message();
}

}  // namespace
}  // namespace clusterconfig
