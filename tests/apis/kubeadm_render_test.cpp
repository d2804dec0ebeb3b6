/*
 * Exercises the kubeadm rendering layer from its smallest rules up: how YamlNeedsQuotes decides
 * that a plain scalar would be read back as another type, how ToYaml styles strings, numbers,
 * nulls and empty containers, how YamlKeyLess orders keys, and how ParseTolerantVersion and
 * KubeadmAPIVersionFor turn a release into a kubeadm API version. The Marshal functions build on
 * these: each takes a configuration record (all but the kubelet one also take a parsed release),
 * lays it out in the kubeadm API shape and returns YAML text, or an error when the release has no
 * API version.
 */
#include <gtest/gtest.h>

#include "apis/kubeadm/apiyaml.h"
#include "apis/kubeadm/defaults.h"
#include "apis/kubeadm/render.h"
#include "apis/kubeadm/version.h"

namespace apis::kubeadm {
namespace {

// Fixed release shared by the render cases; the result is dereferenced unchecked because "1.28.3"
// is a form ParsesLeniently shows being accepted.
Version V128() { return *ParseTolerantVersion("1.28.3"); }

TEST(YamlScalars, QuotesTextsThatReadAsOtherTypes) {
  struct Case {
    const char* text;
    bool quoted;
  };
  // Quoted rows would resolve as an integer (hex, octal, binary, underscores, signs, even past 64
  // bits), a float (".5", "1.", "1e-3", ".inf"), a boolean or null spelling, a timestamp, a
  // base-60 number like "1:30" or the merge key "<<". Unquoted rows only come near those forms:
  // "1:70" and "10:70" have a part above 59, "2023-01-02T10:00" lacks seconds, "1e" has no
  // exponent digits, and a lone "+" or "-" is no number.
  const Case cases[] = {
      {"30", true},        {"false", true},     {"Yes", true},      {"off", true},      {"", true},
      {"~", true},         {"null", true},      {"0x1F", true},     {"0o17", true},     {"1e3", true},
      {"-1.5", true},      {".5", true},        {"+7", true},       {"1_000", true},    {"0b101", true},
      {"2023-01-02", true}, {"2023-1-2T10:00:00Z", true}, {"10:30", true}, {".inf", true}, {"<<", true},
      {"99999999999999999999999", true}, {"1:30", true}, {"-1:05:59.5", true}, {"2023-01-02 10:00:00", true},
      {"2023-01-02T10:00:00+03:00", true}, {"+.5", true}, {"-0b101", true}, {"1.", true}, {"1e-3", true},
      {"1:70", false}, {"2023-01-02T10:00", false}, {"1e", false}, {"1_", true}, {"+", false},
      {"Node,RBAC", false}, {"1.28.3", false},  {"abc", false},     {"-", false},       {"0x", false},
      {"v1.28", false},    {"10.96.0.0/12", false}, {"2s", false},  {"0.0.0.0", false}, {"yes-no", false},
      {"2023-01-02x", false}, {"10:70", false},
  };
  for (const auto& c : cases) EXPECT_EQ(YamlNeedsQuotes(c.text), c.quoted) << c.text;
}

TEST(YamlScalars, StylesInDocument) {
  // Keys go in out of order on purpose, and the expected text shows ToYaml sorting them. "yes"
  // lands last and is double-quoted, since as a key it would read as a boolean. Values with ": "
  // or a leading "- " get single quotes, while "30" and the empty string get double quotes. A
  // multi-line string becomes a "|-" block indented two spaces, without its final newline.
  const auto o = nlohmann::ordered_json::object({{"yes", "x: y"},
                                                 {"a", "30"},
                                                 {"b", "Node,RBAC"},
                                                 {"c", ""},
                                                 {"d", "- x"},
                                                 {"e", "one\ntwo"},
                                                 {"f", nullptr},
                                                 {"g", nlohmann::ordered_json::object()},
                                                 {"h", nlohmann::ordered_json::array()}});
  auto y = ToYaml(o);
  ASSERT_TRUE(y.ok()) << y.error().message();
  EXPECT_EQ(*y,
            "a: \"30\"\n"
            "b: Node,RBAC\n"
            "c: \"\"\n"
            "d: '- x'\n"
            "e: |-\n"
            "  one\n"
            "  two\n"
            "f: null\n"
            "g: {}\n"
            "h: []\n"
            "\"yes\": 'x: y'\n");
}

// Integral doubles lose their fraction (1.0 gives "1"). 0.0001 stays plain while 0.00001 becomes
// "1e-05", and 1234567.5 already takes exponent form while 100.25 does not. In every row the
// exponent has a sign and at least two digits.
TEST(YamlScalars, NumbersAsTheApiMachineryWritesThem) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{0.9, "0.9"},       {1.0, "1"},         {-3.0, "-3"},        {100.25, "100.25"},
                        {0.0001, "0.0001"}, {0.00001, "1e-05"}, {1234567.5, "1.2345675e+06"},
                        {1e300, "1e+300"}};
  for (const auto& c : cases) {
    // A bare scalar document still ends with a newline, so one is appended to each expected text.
    EXPECT_EQ(*ToYaml(nlohmann::ordered_json(c.value)), std::string(c.text) + "\n");
  }
}

TEST(YamlKeys, NaturalOrder) {
  std::vector<std::string> keys = {"b", "aB", "a10", "a9", "A", "a_b", "a", "a-b"};
  std::sort(keys.begin(), keys.end(), [](const auto& x, const auto& y) { return YamlKeyLess(x, y); });
  // Uppercase "A" comes before "a", and the bare prefix "a" before its extensions. "-" sorts
  // before "_", and both before digits. Digit runs compare by value ("a9" before "a10"), and
  // digits come before letters ("a10" before "aB").
  EXPECT_EQ(keys, (std::vector<std::string>{"A", "a", "a-b", "a_b", "a9", "a10", "aB", "b"}));
}

TEST(Version, ParsesLeniently) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t major, minor, patch;
    size_t pre;
  };
  // Accepted: a leading "v", surrounding spaces, a missing minor or patch read as 0, leading
  // zeros, and build metadata after "+" (dropped). pre counts the dot-separated pre-release parts,
  // so "rc.1" gives 2. Rejected: a fourth number, a pre-release without all three numbers, a
  // non-numeric part, and an empty pre-release.
  const Case cases[] = {
      {"1.28.3", true, 1, 28, 3, 0},  {"v1.28", true, 1, 28, 0, 0},  {"1", true, 1, 0, 0, 0},
      {" v1.22.0-rc.1 ", true, 1, 22, 0, 2}, {"01.02.03", true, 1, 2, 3, 0}, {"1.2.3+build.5", true, 1, 2, 3, 0},
      {"abc", false, 0, 0, 0, 0},     {"", false, 0, 0, 0, 0},       {"1.2.3.4", false, 0, 0, 0, 0},
      {"1.28-rc.1", false, 0, 0, 0, 0}, {"1.x", false, 0, 0, 0, 0},   {"1.2.3-", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto v = ParseTolerantVersion(c.text);
    // ASSERT ends the whole test at the first row whose acceptance differs, so later rows go
    // unchecked until it passes.
    ASSERT_EQ(v.ok(), c.ok) << c.text;
    // A rejected text leaves v holding an error, so its fields must not be read.
    if (!c.ok) continue;
    EXPECT_EQ(v->Major, c.major) << c.text;
    EXPECT_EQ(v->Minor, c.minor) << c.text;
    EXPECT_EQ(v->Patch, c.patch) << c.text;
    EXPECT_EQ(v->Pre.size(), c.pre) << c.text;
  }
}

TEST(Version, KubeadmAPIFromRelease) {
  EXPECT_EQ(*KubeadmAPIVersionFor(*ParseTolerantVersion("1.22")), "kubeadm.k8s.io/v1beta3");
  EXPECT_EQ(*KubeadmAPIVersionFor(V128()), "kubeadm.k8s.io/v1beta3");
  EXPECT_FALSE(KubeadmAPIVersionFor(*ParseTolerantVersion("1.21.14")).ok());
  // A pre-release of 1.22 comes before 1.22.0.
  EXPECT_FALSE(KubeadmAPIVersionFor(*ParseTolerantVersion("1.22.0-rc.1")).ok());
  // The refusal carries into rendering: marshalling for 1.20 returns an error instead of text.
  EXPECT_FALSE(MarshalInitConfiguration(DefaultInitConfiguration(), *ParseTolerantVersion("1.20")).ok());
}

TEST(Render, DefaultInitConfiguration) {
  auto y = MarshalInitConfiguration(DefaultInitConfiguration(), V128());
  ASSERT_TRUE(y.ok());
  // apiVersion and kind sort among the other keys. The empty endpoint is written as {} and the
  // unset taints as an explicit null. Sequence items start at their key's own indentation.
  EXPECT_EQ(*y,
            "apiVersion: kubeadm.k8s.io/v1beta3\n"
            "kind: InitConfiguration\n"
            "localAPIEndpoint: {}\n"
            "nodeRegistration:\n"
            "  criSocket: unix:///run/containerd/containerd.sock\n"
            "  imagePullPolicy: IfNotPresent\n"
            "  taints: null\n"
            "skipPhases:\n"
            "- addon/kube-proxy\n");
}

TEST(Render, ConvertsToTheKubeadmAPILayout) {
  // The record's own type fields do not matter; fields without a place in the
  // kubeadm API are dropped; v1beta3 writes dataDir and discovery always.
  ClusterConfiguration c;
  c.TypeMeta = {"Something", "bootstrap.cluster.x-k8s.io/v1beta1"};
  c.Etcd.Local = LocalEtcd{};
  c.Etcd.Local->ExtraEnvs = {EnvVar{{"A", "1", std::nullopt}}};
  c.APIServer.ControlPlaneComponent.ExtraEnvs = {EnvVar{{"B", "2", std::nullopt}}};
  // Positional fields map as name, hostPath, mountPath, readOnly, pathType, which the sorted keys
  // below confirm.
  c.APIServer.ControlPlaneComponent.ExtraVolumes = {{"v", "/h", "/m", true, "File"}};
  auto y = MarshalClusterConfiguration(c, V128());
  ASSERT_TRUE(y.ok());
  // Sections that hold nothing (controllerManager, dns, networking, scheduler) appear as {}
  // instead of vanishing.
  EXPECT_EQ(*y,
            "apiServer:\n"
            "  extraVolumes:\n"
            "  - hostPath: /h\n"
            "    mountPath: /m\n"
            "    name: v\n"
            "    pathType: File\n"
            "    readOnly: true\n"
            "apiVersion: kubeadm.k8s.io/v1beta3\n"
            "controllerManager: {}\n"
            "dns: {}\n"
            "etcd:\n"
            "  local:\n"
            "    dataDir: \"\"\n"
            "kind: ClusterConfiguration\n"
            "networking: {}\n"
            "scheduler: {}\n");

  JoinConfiguration j;
  // ImagePullSerial has no key in the v1beta3 output, so setting it changes nothing below.
  j.NodeRegistration.ImagePullSerial = true;
  // The empty value and the absent time leave only effect and key in the rendered taint.
  j.NodeRegistration.Taints = {Taint{"k", "", "NoSchedule", std::nullopt}};
  j.Discovery.File = FileDiscovery{"/etc/kubeconfig", FileDiscoveryKubeConfig{}};
  j.ControlPlane = JoinControlPlane{APIEndpoint{"10.0.0.2", 6443}};
  auto jy = MarshalJoinConfiguration(j, V128());
  ASSERT_TRUE(jy.ok());
  EXPECT_EQ(*jy,
            "apiVersion: kubeadm.k8s.io/v1beta3\n"
            "controlPlane:\n"
            "  localAPIEndpoint:\n"
            "    advertiseAddress: 10.0.0.2\n"
            "    bindPort: 6443\n"
            "discovery:\n"
            "  file:\n"
            "    kubeConfigPath: /etc/kubeconfig\n"
            "kind: JoinConfiguration\n"
            "nodeRegistration:\n"
            "  taints:\n"
            "  - effect: NoSchedule\n"
            "    key: k\n");
}

TEST(Render, KubeletKeepsExplicitFalseAndAlwaysWritesDurations) {
  KubeletConfiguration k;
  // In a default-constructed record, empty type fields and unset optional flags are left out.
  // Durations still render as "0s", and the runtime endpoint as a quoted empty string.
  auto empty = MarshalKubeletConfiguration(k);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->find("enableProfilingHandler"), std::string::npos);
  EXPECT_EQ(empty->find("apiVersion"), std::string::npos);
  // The surrounding newlines make each search match a whole line, not a key that merely ends the
  // same way.
  EXPECT_NE(empty->find("\nsyncFrequency: 0s\n"), std::string::npos);
  EXPECT_NE(empty->find("\ncontainerRuntimeEndpoint: \"\"\n"), std::string::npos);

  auto def = MarshalKubeletConfiguration(DefaultKubeletConfiguration());
  ASSERT_TRUE(def.ok());
  // The apiVersion line has no leading newline, so it also matches as the document's first line.
  for (const char* line : {"apiVersion: kubelet.config.k8s.io/v1beta1\n", "\nkind: KubeletConfiguration\n",
                           "\nenableProfilingHandler: false\n", "\nnodeStatusUpdateFrequency: 4s\n",
                           "\nrotateCertificates: true\n", "\ntlsMinVersion: VersionTLS13\n",
                           "\ncgroupDriver: systemd\n"})
    EXPECT_NE(def->find(line), std::string::npos) << line;
  // The explicit false for enableProfilingHandler is written, while protectKernelDefaults stays
  // absent from the default text.
  EXPECT_EQ(def->find("protectKernelDefaults"), std::string::npos);
}

}  // namespace
}  // namespace apis::kubeadm
