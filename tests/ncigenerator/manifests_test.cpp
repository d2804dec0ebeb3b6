// The generated manifests and configuration files parse the way their consumers read them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include "ncigenerator/ncigenerator.h"
#include "util/build_settings.h"
#include "util/text.h"

namespace gen = ncigenerator;
namespace v1 = apis::v1beta2;

namespace {

// Reads every element of a YAML sequence as a string, keeping their order, so a whole list can be
// compared in one EXPECT_EQ; an element that is not a scalar makes as<std::string>() throw.
std::vector<std::string> Strings(const YAML::Node& seq) {
  std::vector<std::string> out;
  for (const auto& n : seq) out.push_back(n.as<std::string>());
  return out;
}

// Runs /usr/bin/python3 on a script with one file argument; returns its standard output.
std::string RunPython(const std::string& script, const std::string& fileText) {
  // mkstemp rewrites the six X characters in place, so the name must live in a writable array; the
  // one unique name serves both the data file and, with ".py" appended, the script.
  char path[] = "/tmp/nci_toml_XXXXXX";
  int fd = mkstemp(path);
  // An empty result makes the caller's JSON parse fail, so a missing temporary file still fails
  // the test.
  if (fd < 0) return "";
  // Only the unique name is needed; the descriptor is closed and the file is reopened through
  // ofstream.
  close(fd);
  { std::ofstream(path) << fileText; }
  std::string scriptPath = std::string(path) + ".py";
  { std::ofstream(scriptPath) << script; }
  // Both paths are shell-quoted because popen hands the line to a shell, and 2>&1 folds Python's
  // error output into the captured text, so a failed import or parse appears in the test's failure
  // message.
  std::string cmd = "/usr/bin/python3 " + util::ShellQuote(scriptPath) + " " + util::ShellQuote(path) + " 2>&1";
  std::string out;
  // Reads the pipe in 4096-byte chunks until fread returns 0 at end of stream; if popen fails, out
  // stays empty.
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  // Both temporary files are removed whether or not the command ran.
  std::remove(path);
  std::remove(scriptPath.c_str());
  return out;
}

}  // namespace

TEST(NCIManifests, KubeVipStaticPod) {
  v1::File f = gen::getKubeVIPConfig("ens192", "192.168.10.100");
  EXPECT_EQ(f.Path, "/etc/kubernetes/manifests/kube-vip.yaml");
  // The leading document marker and the exact trailing text are checked on the raw string because
  // parsing discards them.
  EXPECT_TRUE(util::HasPrefix(f.Content, "---\n"));
  EXPECT_TRUE(util::HasSuffix(f.Content, "status: {}\n"));
  YAML::Node pod = YAML::Load(f.Content);
  EXPECT_EQ(pod["apiVersion"].as<std::string>(), "v1");
  EXPECT_EQ(pod["kind"].as<std::string>(), "Pod");
  // The key is expected to hold an explicit null, not some timestamp value.
  EXPECT_TRUE(pod["metadata"]["creationTimestamp"].IsNull());
  EXPECT_EQ(pod["metadata"]["name"].as<std::string>(), "kube-vip");
  EXPECT_EQ(pod["metadata"]["namespace"].as<std::string>(), "kube-system");
  // status must be an empty mapping, matching the "status: {}" suffix checked on the text.
  EXPECT_TRUE(pod["status"].IsMap());
  EXPECT_EQ(pod["status"].size(), 0u);
  const YAML::Node spec = pod["spec"];
  EXPECT_TRUE(spec["hostNetwork"].as<bool>());
  ASSERT_EQ(spec["hostAliases"].size(), 1u);
  EXPECT_EQ(spec["hostAliases"][0]["ip"].as<std::string>(), "127.0.0.1");
  EXPECT_EQ(Strings(spec["hostAliases"][0]["hostnames"]), std::vector<std::string>{"kubernetes"});
  ASSERT_EQ(spec["volumes"].size(), 1u);
  EXPECT_EQ(spec["volumes"][0]["name"].as<std::string>(), "kubeconfig");
  EXPECT_EQ(spec["volumes"][0]["hostPath"]["path"].as<std::string>(), "/etc/kubernetes/admin.conf");

  ASSERT_EQ(spec["containers"].size(), 1u);
  const YAML::Node c = spec["containers"][0];
  EXPECT_EQ(c["name"].as<std::string>(), "kube-vip");
  // The registry part comes from the build settings, so only the repository path and tag are fixed
  // by this test.
  EXPECT_EQ(c["image"].as<std::string>(), std::string(settings::kDefaultRegistry) + "/kube-vip:v0.5.11");
  EXPECT_EQ(c["imagePullPolicy"].as<std::string>(), "IfNotPresent");
  EXPECT_EQ(Strings(c["args"]), std::vector<std::string>{"manager"});
  // The extra parentheses keep the braced list's comma from splitting the macro arguments.
  EXPECT_EQ(Strings(c["securityContext"]["capabilities"]["add"]), (std::vector<std::string>{"NET_ADMIN", "NET_RAW"}));
  EXPECT_EQ(c["resources"]["limits"]["memory"].as<std::string>(), "320Mi");
  EXPECT_EQ(c["resources"]["requests"]["cpu"].as<std::string>(), "100m");
  EXPECT_EQ(c["resources"]["requests"]["memory"].as<std::string>(), "32Mi");
  ASSERT_EQ(c["volumeMounts"].size(), 1u);
  EXPECT_EQ(c["volumeMounts"][0]["name"].as<std::string>(), "kubeconfig");
  EXPECT_EQ(c["volumeMounts"][0]["mountPath"].as<std::string>(), "/etc/kubernetes/admin.conf");

  // Env entries are compared as ordered name/value pairs, so both the set and the order of
  // variables must match; only vip_interface and address depend on the call arguments.
  const std::vector<std::pair<std::string, std::string>> wantEnv = {
      {"cp_enable", "true"},          {"vip_interface", "ens192"},  {"address", "192.168.10.100"},
      {"port", "6443"},               {"vip_arp", "true"},          {"vip_leaderelection", "true"},
      {"vip_leaseduration", "15"},    {"vip_renewdeadline", "10"},  {"vip_retryperiod", "2"},
      {"prometheus_server", ":2112"}, {"vip_cidr", "32"},           {"cp_namespace", "kube-system"},
      {"vip_ddns", "false"},          {"svc_enable", "false"}};
  std::vector<std::pair<std::string, std::string>> env;
  for (const auto& e : c["env"]) {
    // Every value is a quoted scalar, so YAML reads a string, as the Pod API requires.
    EXPECT_EQ(e["value"].Tag(), "!") << e["name"].as<std::string>();
    env.emplace_back(e["name"].as<std::string>(), e["value"].as<std::string>());
  }
  // A missing, extra or reordered variable fails here even when every value check above passed.
  EXPECT_EQ(env, wantEnv);
}

// "on" would otherwise resolve to a boolean and "0123" to a number, and the third name holds a
// double quote and a colon-space that would break a plain scalar.
TEST(NCIManifests, KubeVipValuesStayStringsWhateverTheInterfaceName) {
  // A name YAML would otherwise read as a boolean or a number, or one with quotes.
  for (const std::string iface : {"on", "0123", "a\"b: c"}) {
    YAML::Node pod = YAML::Load(gen::getKubeVIPConfig(iface, "10.0.0.1").Content);
    // Index 1 of env is vip_interface, by the order fixed in the previous test.
    const YAML::Node v = pod["spec"]["containers"][0]["env"][1]["value"];
    EXPECT_EQ(v.Tag(), "!") << iface;  // quoted scalar: a string, never resolved
    // Reading back the exact input shows the embedded quote was escaped instead of ending the
    // scalar.
    EXPECT_EQ(v.as<std::string>(), iface);
  }
}

TEST(NCIManifests, SecretsEncryptionConfiguration) {
  // getSecureConfig returns several files; index 1 is the encryption configuration and index 2 the
  // audit policy, and the key passed in must appear verbatim as the aescbc secret.
  auto files = gen::getSecureConfig("S2V5S2V5S2V5S2V5S2V5S2V5S2V5S2V5S2V5S2V5S2V=");
  YAML::Node doc = YAML::Load(files[1].Content);
  EXPECT_EQ(doc["apiVersion"].as<std::string>(), "apiserver.config.k8s.io/v1");
  EXPECT_EQ(doc["kind"].as<std::string>(), "EncryptionConfiguration");
  ASSERT_EQ(doc["resources"].size(), 1u);
  EXPECT_EQ(Strings(doc["resources"][0]["resources"]), std::vector<std::string>{"secrets"});
  const YAML::Node providers = doc["resources"][0]["providers"];
  // Order matters: the first provider (aescbc) encrypts new writes, and identity after it still
  // lets data stored unencrypted be read.
  ASSERT_EQ(providers.size(), 2u);
  EXPECT_EQ(providers[0]["aescbc"]["keys"][0]["name"].as<std::string>(), "key1");
  EXPECT_EQ(providers[0]["aescbc"]["keys"][0]["secret"].as<std::string>(),
            "S2V5S2V5S2V5S2V5S2V5S2V5S2V5S2V5S2V5S2V5S2V=");
  EXPECT_TRUE(providers[1]["identity"].IsMap());
}

TEST(NCIManifests, AuditPolicyStagesAndRulesInOrder) {
  // Only the audit policy at index 2 is examined, so a one-character key is enough.
  auto files = gen::getSecureConfig("k");
  const std::string& text = files[2].Content;
  EXPECT_TRUE(util::HasPrefix(text, "---\n"));
  YAML::Node p = YAML::Load(text);
  EXPECT_EQ(p["apiVersion"].as<std::string>(), "audit.k8s.io/v1");
  EXPECT_EQ(p["kind"].as<std::string>(), "Policy");
  EXPECT_EQ(Strings(p["omitStages"]), (std::vector<std::string>{"RequestReceived", "ResponseStarted"}));

  using S = std::vector<std::string>;
  const S crud = {"create", "delete", "update", "patch"};
  // Expected shape of each rule; an empty verbs or userGroups means the key is absent or empty,
  // and users is only counted, with a few entries checked separately below.
  struct Rule {
    std::string level;
    S verbs;
    std::string group;
    S resources;
    S userGroups;
    size_t users;
  } want[] = {
      {"Metadata", {"create", "update", "delete"}, "", {"nodes", "deployments", "pods/log", "pods"}, {}, 0},
      {"Request", {}, "", {"pods/exec"}, {}, 0},
      {"None", {"watch", "list", "create", "update", "get", "delete"}, "", {"endpoints", "services", "leases"}, {}, 26},
      {"Metadata", {"create", "update", "delete", "get"}, "", {"secrets", "configmaps", "serviceaccount"}, {}, 0},
      {"Request", crud, "ops.ordan.example", {"ordanserviceconfigs"}, {}, 0},
      {"Request", crud, "ops.ordan.example", {"ordanrepoconfigs"}, {}, 0},
      {"Request", crud, "rbac.authorization.k8s.io", {"roles", "clusterroles", "clusterrolebindings", "rolebindings"},
       {"system:authenticated"}, 0},
      {"Request", crud, "permissions.ordan.example", {"grouproles", "userroles"}, {"system:authenticated"}, 0},
  };
  const YAML::Node rules = p["rules"];
  ASSERT_EQ(rules.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE("rule " + std::to_string(i + 1));
    const YAML::Node r = rules[i];
    EXPECT_EQ(r["level"].as<std::string>(), want[i].level);
    // An absent verbs key maps to an empty list, so it equals an empty expectation.
    EXPECT_EQ(r["verbs"] ? Strings(r["verbs"]) : S{}, want[i].verbs);
    // Every rule carries exactly one resource group.
    ASSERT_EQ(r["resources"].size(), 1u);
    EXPECT_EQ(r["resources"][0]["group"].as<std::string>(), want[i].group);
    EXPECT_EQ(Strings(r["resources"][0]["resources"]), want[i].resources);
    EXPECT_EQ(r["userGroups"] ? Strings(r["userGroups"]) : S{}, want[i].userGroups);
    // users is checked by size only; the third rule must list 26 entries, the others none.
    EXPECT_EQ(r["users"] ? r["users"].size() : 0u, want[i].users);
  }
  // Spot checks on the third rule's users at indices 0, 4, 15 and 25 (the last) pin the order of
  // that list.
  const S users = Strings(rules[2]["users"]);
  EXPECT_EQ(users.front(), "system:serviceaccounts:monitoring");
  EXPECT_EQ(users[4], "system:nodes");
  EXPECT_EQ(users[15], "system:kube-controller-manager");
  EXPECT_EQ(users.back(), "system:serviceaccount:kube-system:job-controller");

  // Each rule is preceded by a comment line.
  auto lines = util::Split(text, "\n");
  // The parser drops comments, so the comment before each rule can only be counted on the text;
  // adding the bool gives 0 or 1 per rule.
  int comments = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (util::HasPrefix(lines[i + 1], "  - level:")) comments += util::HasPrefix(lines[i], "  # ");
  // 8 equals the number of rules, so every rule has its comment line.
  EXPECT_EQ(comments, 8);
}

// Checks the containerd configuration by its indentation and by letting Python's toml module parse
// it as an outside reader would.
TEST(NCIManifests, ContainerdConfigIsTomlWithTheThreeValues) {
  const std::string text = gen::ContainerdConfigText();
  auto lines = util::Split(text, "\n");
  // More than 100 lines guards against a truncated or empty template.
  ASSERT_GT(lines.size(), 100u);
  // Split leaves a final empty element only when the text ends with a line feed.
  ASSERT_EQ(lines.back(), "");  // ends with a line feed
  // Every line between the first and the empty last one starts with a tab, and the first line does
  // not.
  for (size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_TRUE(util::HasPrefix(lines[i], "\t")) << "line " << i + 1;
  EXPECT_FALSE(util::HasPrefix(lines[0], "\t"));

  // The script prints the selected values as one JSON object; a missing key raises an error whose
  // traceback, captured through 2>&1, then fails the JSON parse.
  const std::string script = R"(import json, sys, toml
d = toml.load(sys.argv[1])
cri = d["plugins"]["io.containerd.grpc.v1.cri"]
print(json.dumps({
  "version": d["version"],
  "sandbox_image": cri["sandbox_image"],
  "systemd_cgroup": cri["systemd_cgroup"],
  "config_path": cri["registry"]["config_path"],
  "SystemdCgroup": cri["containerd"]["runtimes"]["runc"]["options"]["SystemdCgroup"],
  "runtime_type": cri["containerd"]["runtimes"]["runc"]["runtime_type"],
  "snapshotter": cri["containerd"]["snapshotter"],
  "bin_dir": cri["cni"]["bin_dir"],
  "conf_dir": cri["cni"]["conf_dir"],
  "root": d["root"],
  "grpc": d["grpc"]["address"],
}))
)";
  const std::string out = RunPython(script, text);
  // With exceptions off, invalid input yields a discarded value instead of throwing, so the raw
  // output can be shown in the assertion.
  auto j = nlohmann::json::parse(out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << out;
  // Compared as the number 2, so the TOML must hold an integer, not a quoted string.
  EXPECT_EQ(j["version"], 2);
  EXPECT_EQ(j["sandbox_image"], std::string(settings::kDefaultRegistry) + "/pause");
  EXPECT_EQ(j["systemd_cgroup"], false);
  EXPECT_EQ(j["config_path"], "/etc/containerd/certs.d");
  // Both the plugin-level systemd_cgroup and the runc option SystemdCgroup must be false.
  EXPECT_EQ(j["SystemdCgroup"], false);
  EXPECT_EQ(j["runtime_type"], "io.containerd.runc.v2");
  EXPECT_EQ(j["snapshotter"], "overlayfs");
  EXPECT_EQ(j["bin_dir"], "/opt/cni/bin");
  EXPECT_EQ(j["conf_dir"], "/etc/cni/net.d");
  EXPECT_EQ(j["root"], "/var/lib/containerd");
  EXPECT_EQ(j["grpc"], "/run/containerd/containerd.sock");

  // getContainerdConfig returns five files, and the fourth is exactly the text checked above.
  auto files = gen::getContainerdConfig();
  ASSERT_EQ(files.size(), 5u);
  EXPECT_EQ(files[3].Content, text);
}
