// The baseline document of a node, compared whole with reviewed golden files.
// ORDCTL_UPDATE_GOLDEN=1 rewrites them (review the difference before keeping it).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include "apis/json/codec.h"
#include "clusterconfig/nci.h"
#include "util/build_settings.h"

using namespace std::chrono;
using nlohmann::ordered_json;

namespace {

// Golden files are found through the ORDCTL_SOURCE_DIR build macro, so the tests read and rewrite
// the files in the source tree whatever directory they run from.
const std::string kTestdata = std::string(ORDCTL_SOURCE_DIR) + "/tests/clusterconfig/testdata/";
// Besides configuring encryption, this exact text is searched for in the raw documents to prove
// which node types carry it.
const std::string kKey = "c2VjcmV0LWtleS1vZi10aGlydHktdHdvLWNoYXJzISE=";  // 32 bytes in base64

// A fixed instant, so the golden files never change between runs; the 999 ms past the second lets
// the metadata check prove that creationTimestamp keeps whole seconds and drops the fraction
// instead of rounding up.
system_clock::time_point Now() { return sys_days(year(2026) / 12 / 15) + hours(18) + minutes(30) + milliseconds(999); }

// The VIP and the host of ControlPlaneEndpoint agree here, so kube-vip's address is the same
// whichever one the generator takes; each test edits its own copy.
clusterconfig::Cluster BaseCluster() {
  clusterconfig::Cluster c;
  c.ServicesConfig.SystemRegistry = settings::kDefaultRegistry;
  c.ServicesConfig.ClusterAPIVIP = "10.20.0.100";
  c.ClusterConfig.ControlPlaneEndpoint = "10.20.0.100:6443";
  c.TimeZone = "Europe/Moscow";
  c.NtpServers = {"ntp1.lab.example", "ntp2.lab.example"};
  return c;
}

// Every node starts NotInCluster on interface "ens192" with hostname "node-1"; the interface name
// is what the kube-vip manifest is later expected to carry.
nodeconfig::ClusterNode Node(const std::string& type, const std::string& os, const std::string& release,
                             const std::string& kernel) {
  nodeconfig::ClusterNode n;
  n.Type = type;
  n.State = nodeconfig::NodeStateNotInCluster;
  n.OperatingSystem = os;
  n.OperatingSystemRelease = release;
  n.KernelVersion = kernel;
  n.EthernetInterface = "ens192";
  n.Hostname = "node-1";
  return n;
}

// A missing or unreadable file yields an empty string, which then fails to parse, so the caller
// reports the golden path instead of throwing.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The document parses and equals the golden file in keys, key order and values; its
// bytes are the compact form of the golden.
void ExpectGolden(const std::optional<std::string>& doc, const std::string& name) {
  // ASSERT_* here only leaves this helper, so the calling test keeps running; its own Parse turns
  // an absent document into a null value.
  ASSERT_TRUE(doc.has_value());
  // With exceptions off, invalid JSON gives a discarded value instead of a throw, which the next
  // assertion turns into a readable failure.
  ordered_json got = ordered_json::parse(*doc, nullptr, false);
  ASSERT_FALSE(got.is_discarded()) << "not valid JSON";
  const std::string path = kTestdata + name;
  // In update mode the golden is rewritten from this very document before it is read back, so the
  // comparisons below cannot fail then; the file gets two-space indentation and a final newline.
  if (const char* u = std::getenv("ORDCTL_UPDATE_GOLDEN"); u && std::string(u) == "1") {
    std::ofstream(path) << got.dump(2) << "\n";
  }
  ordered_json want = ordered_json::parse(ReadFile(path), nullptr, false);
  ASSERT_FALSE(want.is_discarded()) << path;
  EXPECT_EQ(got, want) << "differs from " << path << "\n" << got.dump(2);
  // Comparing the raw bytes with the compact dump of the golden also catches differences in
  // whitespace, escaping or number formatting that equal JSON values would hide.
  EXPECT_EQ(*doc, apis::json::DumpCompact(want));
}

// An absent document becomes a null value; indexing it with non-const operator[] turns it into an
// object, so later checks fail instead of crashing.
ordered_json Parse(const std::optional<std::string>& doc) {
  return doc ? ordered_json::parse(*doc, nullptr, false) : ordered_json();
}

}  // namespace

// A Debian worker with the default registry: no certificates, iptables flushed and one GRUB kernel
// argument.
TEST(NCIDocument, DebianWorkerWithDefaultRegistry) {
  auto c = BaseCluster();
  auto doc = clusterconfig::GetNCIForNode(c, Node("worker", "debian", "bullseye", "5.10.0-23-amd64"), Now());
  ExpectGolden(doc, "nci_debian_worker.json");

  ordered_json j = Parse(doc);
  std::vector<std::string> top;
  // Iteration of ordered_json follows insertion order, so this list checks the order of the
  // top-level keys, not just their presence.
  for (auto it = j.begin(); it != j.end(); ++it) top.push_back(it.key());
  EXPECT_EQ(top, (std::vector<std::string>{"metadata", "spec", "status"}));
  EXPECT_EQ(j["metadata"], ordered_json::parse(R"({"name":"OrdanInit","creationTimestamp":"2026-12-15T18:30:00Z"})"));
  // The selector key must be present with a null value; contains() would accept it too, so is_null
  // is the stronger check.
  EXPECT_TRUE(j["spec"]["nodeconfigselector"].is_null());
  EXPECT_EQ(j["status"], ordered_json::object());
  EXPECT_FALSE(j["spec"].contains("certificates"));
  EXPECT_EQ(j["spec"]["files"].size(), 6u);
  EXPECT_EQ(j["spec"]["repositories"].size(), 2u);
  EXPECT_EQ(j["spec"]["packages"].size(), 10u);
  EXPECT_EQ(j["spec"]["kernelarguments"],
            ordered_json::parse(R"([{"param":"GRUB_CMDLINE_LINUX_DEFAULT",)"
                                R"("value":"quiet systemd.unified_cgroup_hierarchy=0","exist":true}])"));
  EXPECT_EQ(j["spec"]["iptables"], ordered_json::parse(R"({"flush":true})"));
  EXPECT_EQ(j["spec"]["swap"], ordered_json::object());
  // Keys a worker document must not carry at all, as opposed to carrying empty values.
  for (const char* absent : {"priority", "kubeversion", "kubecerts", "kubelet"}) EXPECT_FALSE(j["spec"].contains(absent));
}

// A master on Astra Orel with a private registry, kube-vip and the secure options, which bring
// manifest, encryption and audit files.
TEST(NCIDocument, AstraOrelMasterWithPrivateRegistryKubeVipAndSecure) {
  auto c = BaseCluster();
  c.ServicesConfig.SystemRegistry = "mirror.lab.example:5000";
  c.ServicesConfig.DeployKeepalived = true;
  c.Secure = true;
  c.EncryptionConfiguration = kKey;
  c.SELinuxEnabled = true;  // only redos enforces
  auto doc = clusterconfig::GetNCIForNode(c, Node("master", "Astra Linux (Orel)", "orel", "5.10.0-1057-generic"),
                                          Now());
  ExpectGolden(doc, "nci_astra_orel_master.json");

  ordered_json j = Parse(doc);
  // The registry certificate points at the configured mirror, and the extra first entry appears on
  // this OS.
  EXPECT_EQ(j["spec"]["certificates"],
            ordered_json::parse(R"([{"name":"mozilla/DST_Root_CA_X3.crt"},)"
                                R"({"name":"ordan.crt","url":"mirror.lab.example:5000","exist":true}])"));
  EXPECT_EQ(j["spec"]["selinux"]["enforce"], "Permissive");
  EXPECT_FALSE(j["spec"].contains("iptables"));
  EXPECT_FALSE(j["spec"].contains("kernelarguments"));
  // The embedded manifests are what their consumers read.
  std::vector<std::string> paths;
  // The paths are collected in document order with repeats, so the directory entries emitted
  // before each group of files count too.
  for (const auto& f : j["spec"]["files"]) {
    paths.push_back(f["path"]);
    const std::string path = f["path"];
    // The manifests are parsed as YAML and checked at fixed env indexes, so reordering the env
    // list in the kube-vip template breaks these checks.
    if (path == "/etc/kubernetes/manifests/kube-vip.yaml") {
      YAML::Node pod = YAML::Load(f["content"].get<std::string>());
      EXPECT_EQ(pod["kind"].as<std::string>(), "Pod");
      EXPECT_EQ(pod["spec"]["containers"][0]["env"][1]["value"].as<std::string>(), "ens192");
      EXPECT_EQ(pod["spec"]["containers"][0]["env"][2]["value"].as<std::string>(), "10.20.0.100");
    }
    if (path == "/etc/kubernetes/secrets_encryption.yaml") {
      YAML::Node enc = YAML::Load(f["content"].get<std::string>());
      EXPECT_EQ(enc["resources"][0]["providers"][0]["aescbc"]["keys"][0]["secret"].as<std::string>(), kKey);
      // The mode is a string, not a number, so leading zeros survive in the document.
      EXPECT_EQ(f["mode"], "0600");
    }
    if (path == "/etc/kubernetes/audit_policy.yaml") {
      EXPECT_EQ(YAML::Load(f["content"].get<std::string>())["rules"].size(), 8u);
    }
  }
  // "/etc/kubernetes" appears twice, and a certs.d directory for the built-in default registry is
  // expected even though this cluster uses a mirror.
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "/etc/kubernetes", "/etc/kubernetes/manifests", "/etc/kubernetes/manifests/kube-vip.yaml",
                       "/etc/kubernetes", "/etc/kubernetes/secrets_encryption.yaml",
                       "/etc/kubernetes/audit_policy.yaml", "/etc/containerd/", "/etc/containerd/certs.d/",
                       "/etc/containerd/certs.d/" + std::string(settings::kDefaultRegistry),
                       "/etc/containerd/config.toml", "/var/lib/etcd/"}));
  EXPECT_EQ(j["spec"]["runtimecfg"]["registries"][0]["host"], "https://mirror.lab.example:5000");
}

TEST(NCIDocument, RockyWorkerWithUnsetRegistry) {
  auto c = BaseCluster();
  c.ServicesConfig.SystemRegistry = "";  // unset: the default address, still with the registry certificate
  c.SELinuxEnabled = true;
  auto doc = clusterconfig::GetNCIForNode(c, Node("worker", "rocky", "8.8", "4.18.0-477.10.1.el8_8.x86_64"), Now());
  ExpectGolden(doc, "nci_rocky_worker.json");

  ordered_json j = Parse(doc);
  // With SystemRegistry empty the certificate's url is the built-in default registry.
  EXPECT_EQ(j["spec"]["certificates"], ordered_json::parse(std::string(R"([{"name":"ordan.crt","url":")") +
                                                           settings::kDefaultRegistry + R"(","exist":true}])"));
  EXPECT_EQ(j["spec"]["ntp"]["ntpconfig"], "/etc/chrony.conf");
  EXPECT_EQ(j["spec"]["selinux"]["enforce"], "Permissive");
  // Rocky gets 8 packages against Debian's 10.
  EXPECT_EQ(j["spec"]["packages"].size(), 8u);
  EXPECT_EQ(j["spec"]["iptables"]["flush"], true);
}

TEST(NCIDocument, UbuntuTemplate) {
  auto c = BaseCluster();
  // The template document is built for a machine image, which adds cloud-init.
  auto doc = clusterconfig::GetNCIForTemplate(c, Node("template", "ubuntu", "jammy", "5.15.0-91-generic"), Now());
  ExpectGolden(doc, "nci_ubuntu_template.json");

  ordered_json j = Parse(doc);
  EXPECT_FALSE(j["spec"].contains("iptables"));
  EXPECT_EQ(j["spec"]["ntp"]["ntpconfig"], "/etc/ntp.conf");
  // cloud-init is appended last, both as a package and as an enabled systemd unit.
  EXPECT_EQ(j["spec"]["packages"].back()["name"], "cloud-init");
  EXPECT_EQ(j["spec"]["systemdunits"].back(), ordered_json::parse(R"({"name":"cloud-init","enabled":true})"));
}

TEST(NCIDocument, TemplateDiffersOnlyByKernelArguments) {
  auto c = BaseCluster();
  // For each OS, the node document minus kernelarguments must equal the template document; Ubuntu
  // has no kernelarguments, and erase of an absent key removes nothing.
  for (const std::string os : {"debian", "redos", "ubuntu"}) {
    auto node = Node("worker", os, "bullseye", "5.10.0");
    ordered_json full = Parse(clusterconfig::GetNCIForNode(c, node, Now()));
    ordered_json templ = Parse(clusterconfig::GetNCIForTemplate(c, node, Now()));
    EXPECT_EQ(full["spec"].contains("kernelarguments"), os != "ubuntu") << os;
    full["spec"].erase("kernelarguments");
    EXPECT_EQ(full, templ) << os;
  }
}

// SELinux is Enforcing only when it is enabled and the OS is redos; Rocky stays Permissive even
// when enabled.
TEST(NCIDocument, SelinuxEnforcingOnlyOnRedosWhenEnabled) {
  struct Case {
    std::string os;
    bool enabled;
    const char* want;
  } cases[] = {{"redos", true, "Enforcing"}, {"redos", false, "Permissive"}, {"rocky", true, "Permissive"}};
  for (const auto& c : cases) {
    auto cl = BaseCluster();
    cl.SELinuxEnabled = c.enabled;
    ordered_json j = Parse(clusterconfig::GetNCIForNode(cl, Node("worker", c.os, "7.3", "6.1.52"), Now()));
    EXPECT_EQ(j["spec"]["selinux"]["enforce"], c.want) << c.os << " " << c.enabled;
  }
}

// A hardened cluster: every node gets the audit policy, only a master the
// secrets-encryption file, and the key is nowhere in a worker's document.
TEST(NCIDocument, SecretsEncryptionKeyOnlyOnMasters) {
  auto c = BaseCluster();
  c.Secure = true;
  c.EncryptionConfiguration = kKey;
  for (const char* type : {"master", "worker"}) {
    const auto doc = clusterconfig::GetNCIForNode(c, Node(type, "ubuntu", "jammy", "5.15.0-91-generic"), Now());
    ASSERT_TRUE(doc.has_value()) << type;
    ordered_json j = Parse(doc);
    std::map<std::string, std::string> contents;
    // Directory entries have no content and map to an empty string; keying by path merges the
    // repeated directory entries.
    for (const auto& f : j["spec"]["files"]) contents[f["path"]] = f.value("content", "");
    const bool master = std::string(type) == "master";
    EXPECT_TRUE(contents.count("/etc/kubernetes/audit_policy.yaml")) << type;
    ASSERT_EQ(contents.count("/etc/kubernetes/secrets_encryption.yaml"), master ? 1u : 0u) << type;
    if (master) {
      EXPECT_NE(contents["/etc/kubernetes/secrets_encryption.yaml"].find(kKey), std::string::npos);
    }
    // The search runs over the raw document, so the key must not appear anywhere in a worker's
    // document, under any field.
    EXPECT_EQ(doc->find(kKey) != std::string::npos, master) << type;
  }
}

TEST(NCIDocument, ApiAddressFromTheEndpointWithoutChangingTheCluster) {
  auto c = BaseCluster();
  c.ServicesConfig.ClusterAPIVIP = "";
  c.ClusterConfig.ControlPlaneEndpoint = "127.0.0.7:6443";
  c.ServicesConfig.DeployKeepalived = true;
  ordered_json j = Parse(clusterconfig::GetNCIForNode(c, Node("master", "debian", "bullseye", "5.10.0"), Now()));
  // Index 2 relies on the master file order: the two directories come first, then the manifest.
  ASSERT_EQ(j["spec"]["files"][2]["path"], "/etc/kubernetes/manifests/kube-vip.yaml");
  YAML::Node pod = YAML::Load(j["spec"]["files"][2]["content"].get<std::string>());
  EXPECT_EQ(pod["spec"]["containers"][0]["env"][2]["value"].as<std::string>(), "127.0.0.7");
  // The caller's cluster record must still have the empty VIP after the call.
  EXPECT_EQ(c.ServicesConfig.ClusterAPIVIP, "");
}

// Six threads build the same document at once from shared read-only inputs and must each match the
// document from a single call.
TEST(NCIDocument, ConcurrentCallsGiveTheSameDocument) {
  auto c = BaseCluster();
  c.Secure = true;
  c.EncryptionConfiguration = kKey;
  const auto node = Node("master", "ubuntu", "focal", "5.15.0");
  const auto want = clusterconfig::GetNCIForNode(c, node, Now());
  ASSERT_TRUE(want.has_value());
  std::vector<std::optional<std::string>> got(6);
  std::vector<std::thread> tasks;
  // Each thread writes only its own element of got, so the results need no locking; the threads
  // share c and node only for reading.
  for (auto& g : got) tasks.emplace_back([&c, &node, &g] { g = clusterconfig::GetNCIForNode(c, node, Now()); });
  for (auto& t : tasks) t.join();
  for (const auto& g : got) EXPECT_EQ(g, want);
}
