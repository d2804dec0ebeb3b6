// The one JSON codec over the field lists: strict decoding, the forms of each
// document, and every resource kind and record through a round trip.
#include <gtest/gtest.h>

// Records are built with designated initializers naming only the members a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <functional>

#include <nlohmann/json.hpp>

#include "apis/json/codec.h"
#include "apis/kubeadm/defaults.h"
#include "apis/kubeadm/types.h"
#include "apis/nodeconfig/types.h"
#include "apis/nodeinfo/host_info.h"
#include "apis/ordan/types.h"
#include "clusterconfig/file_codec.h"

namespace json = apis::json;
namespace kubeadm = apis::kubeadm;
namespace nodeinfo = apis::nodeinfo;
namespace ordan = apis::ordan;
namespace v1 = apis::v1beta2;

namespace {

// Decodes text into a value-initialised T and returns either the error text or "(no error)". This
// lets each case compare a single string, so an unexpected success shows up in the failure output.
template <class T>
std::string DecodeError(const std::string& text) {
  T out{};
  util::Error err = json::Unmarshal(text, out);
  return err ? err.message() : "(no error)";
}

// ---- strict decoding ----

TEST(JsonDecode, RefusesWhatDoesNotFitTheField) {
  struct Case {
    // Each decoder maps input text to the message it produced. This lets the table mix the generic
    // Unmarshal with the operator's resource readers.
    std::function<std::string(const std::string&)> decode;
    std::string text;
    std::string message;
  };
  const auto hostInfo = DecodeError<nodeinfo::HostInfo>;
  const auto item = DecodeError<v1::NodeConfigItem>;
  const auto kubelet = DecodeError<kubeadm::KubeletConfiguration>;
  // The operator's readers take an already parsed nlohmann::json, so the cases for them must be
  // well-formed JSON. Only the field checks are under test there.
  const auto service = [](const std::string& text) {
    auto s = ordan::OrdanServiceConfigFromJSON(nlohmann::json::parse(text));
    return s ? std::string("(no error)") : s.error().message();
  };
  const auto serviceList = [](const std::string& text) {
    auto s = ordan::OrdanServiceConfigListFromJSON(nlohmann::json::parse(text));
    return s ? std::string("(no error)") : s.error().message();
  };
  const auto repo = [](const std::string& text) {
    auto s = ordan::OrdanRepoConfigFromJSON(nlohmann::json::parse(text));
    return s ? std::string("(no error)") : s.error().message();
  };
  // The expected messages give the JSON path from "." for the root. They also give the bound that
  // comes from each C++ field's width and the offending value as the decoder saw it. 2e0 is
  // refused even though its value is integral, and 18446744073709551616 lies above the uint64
  // range, so it appears in double form.
  const Case cases[] = {
      // node facts: fractions and negatives no longer slip into integers
      {hostInfo, R"({"memory":3.7})", R"(поле ".memory" должно быть целым числом, а не 3.7)"},
      {hostInfo, R"({"cpucores":2e0})", R"(поле ".cpucores" должно быть целым числом, а не 2.0)"},
      {hostInfo, R"({"disks":[{"total":-1}]})",
       R"(поле ".disks[0].total" должно быть неотрицательным целым числом, а не -1)"},
      {hostInfo, R"({"disks":[{"free":18446744073709551616}]})",
       R"(поле ".disks[0].free" должно быть неотрицательным целым числом, а не 1.8446744073709552e+19)"},
      {hostInfo, R"({"ports":[{"number":"80"}]})", R"(поле ".ports[0].number" должно быть целым числом, а не строкой)"},
      {hostInfo, R"({"rootvolumesize":9223372036854775808})",
       R"(поле ".rootvolumesize" должно быть целым числом, а не 9223372036854775808)"},
      {hostInfo, R"({"kubernetes_status":[]})", R"(поле ".kubernetes_status" должно быть объектом, а не списком)"},
      {hostInfo, R"({"kubernetes_status":{"service_running":1}})",
       R"(поле ".kubernetes_status.service_running" должно быть логическим значением, а не 1)"},
      {hostInfo, R"({"hostname":{}})", R"(поле ".hostname" должно быть строкой, а не объектом)"},
      {hostInfo, "[1]", R"(поле "." должно быть объектом, а не списком)"},
      {hostInfo, R"({"memory":)", "некорректный документ JSON: ошибка в позиции 11"},
      {hostInfo, R"({"memory":1e400})", "некорректный документ JSON: число вне допустимых пределов"},
      // node configuration items: the width of each integer counts
      {item, R"({"spec":{"priority":-1}})", R"(поле ".spec.priority" должно быть целым числом от 0 до 4294967295, а не -1)"},
      {item, R"({"spec":{"priority":4294967296}})",
       R"(поле ".spec.priority" должно быть целым числом от 0 до 4294967295, а не 4294967296)"},
      {item, R"({"spec":{"kubelet":{"maxPods":2147483648}}})",
       R"(поле ".spec.kubelet.maxPods" должно быть целым числом от -2147483648 до 2147483647, а не 2147483648)"},
      {item, R"({"spec":{"nodeconfigselector":{"role":true}}})",
       R"(поле ".spec.nodeconfigselector.role" должно быть строкой, а не логическим значением)"},
      {item, R"({"metadata":{"creationTimestamp":5}})",
       R"(поле ".metadata.creationTimestamp" должно быть строкой времени RFC 3339, а не 5)"},
      {item, R"({"spec":{"certificates":[{"name":"c","data":"!!!!"}]}})",
       R"(поле ".spec.certificates[0].data": некорректные данные base64)"},
      // kubeadm and kubelet records
      {kubelet, R"({"maxPods":1.5})", R"(поле ".maxPods" должно быть целым числом от -2147483648 до 2147483647, а не 1.5)"},
      {kubelet, R"({"syncFrequency":60})", R"(поле ".syncFrequency" должно быть строкой длительности, а не 60)"},
      // the operator's resources
      {service, R"({"spec":{"mode":5}})",
       R"(некорректный JSON OrdanServiceConfig: поле ".spec.mode" должно быть строкой, а не 5)"},
      {service, R"({"metadata":{"generation":1.5}})",
       R"(некорректный JSON OrdanServiceConfig: поле ".metadata.generation" должно быть целым числом, а не 1.5)"},
      {service, "[]", R"(некорректный JSON OrdanServiceConfig: поле "." должно быть объектом, а не списком)"},
      {serviceList, R"({"items":[{"status":{"ready":"true"}}]})",
       R"(некорректный JSON OrdanServiceConfigList: поле ".items[0].status.ready" должно быть логическим значением, а не строкой)"},
      {repo, R"({"status":{"conditions":{}}})",
       R"(некорректный JSON OrdanRepoConfig: поле ".status.conditions" должно быть списком, а не объектом)"},
  };
  // The input text is streamed into a failing expectation, which shows which table row broke.
  for (const auto& c : cases) EXPECT_EQ(c.decode(c.text), c.message) << c.text;
}

// JSON null resets a vector and an optional but leaves a string and an integer as they were.
TEST(JsonDecode, NullClearsOnlyWhatGoCanMakeNil) {
  nodeinfo::HostInfo h;
  h.Hostname = "n1";
  h.Memory = 4;
  h.Disks = {{.MountPoint = "/"}};
  // util::Error converts to true only on failure, so ASSERT_FALSE means the decode succeeded.
  ASSERT_FALSE(json::Unmarshal(R"({"hostname":null,"memory":null,"disks":null,"cpucores":2})", h));
  EXPECT_EQ(h.Hostname, "n1");
  EXPECT_EQ(h.Memory, 4);
  EXPECT_TRUE(h.Disks.empty());
  EXPECT_EQ(h.CPUCores, 2);

  v1::Kubelet k{.MaxPods = 10};
  ASSERT_FALSE(json::Unmarshal(R"({"maxPods":null})", k));
  EXPECT_FALSE(k.MaxPods.has_value());
}

// ---- forms ----

struct Inner {
  // The Self template parameter lets the same field list be applied to a const record and a
  // mutable one.
  std::string Name;
  std::vector<std::string> List;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // With kOmitEmpty, an empty Name writes no key. List has no option, so an empty List is
    // written as null or [] depending on the form, as the cases below show.
    v.Field("Name", "name", self.Name, util::kOmitEmpty);
    v.Field("List", "list", self.List);
  }
};

struct SortedInner {
  // B is declared and listed before A, but the record's own sorted form still writes "a" first
  // under every outer form.
  std::string B = "b", A = "a";
  static constexpr util::JsonForm kJsonForm{.keys = util::JsonForm::kSorted};
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("B", "b", self.B);
    v.Field("A", "a", self.A);
  }
};

// One record listed once; its forms differ only in their options.
template <util::JsonForm Form>
struct Doc {
  // The embedded header provides "apiVersion" and a "kind" key that the Name field shadows.
  apis::meta::TypeMeta TypeMeta{.Kind = "Doc", .APIVersion = "x/v1"};
  std::string Zeta;
  std::string Name = "shallow";
  Inner Nested;
  // An optional that holds an empty record is written in every form even under omitempty.
  std::optional<Inner> Present = Inner{};
  // The zero time is written as null in the default and report forms and omitted in the wire form.
  apis::meta::Time Stamp;
  std::map<std::string, std::string> Map;
  SortedInner Own;
  // The form is a template argument, so one field list yields the three encodings compared below.
  static constexpr util::JsonForm kJsonForm = Form;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Embed("TypeMeta", self.TypeMeta);
    v.Field("Zeta", "zeta", self.Zeta);
    v.Field("Name", "kind", self.Name);  // a shallower field wins over the embedded one, in its own place
    v.Field("Nested", "nested", self.Nested, util::kOmitEmpty);
    v.Field("Present", "present", self.Present, util::kOmitEmpty);
    v.Field("Stamp", "stamp", self.Stamp, util::kOmitEmpty);
    v.Field("Map", "map", self.Map);
    v.Field("Own", "own", self.Own);
  }
};

// Its only field is omitempty, so an empty instance writes no key and encodes as {}.
struct WireEmpty {
  std::string S;
  static constexpr util::JsonForm kJsonForm = ordan::kWireForm;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("S", "s", self.S, util::kOmitEmpty);
  }
};

struct WireOuter {
  WireEmpty E;
  apis::meta::Time T;
  // P tests that a present but empty optional survives omitempty where the plain record E does
  // not.
  std::optional<WireEmpty> P;
  static constexpr util::JsonForm kJsonForm = ordan::kWireForm;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("E", "e", self.E, util::kOmitEmpty);
    v.Field("T", "t", self.T, util::kOmitEmpty);
    v.Field("P", "p", self.P, util::kOmitEmpty);
  }
};

TEST(JsonForms, OrderAndEmptyValuesAreOptionsOfTheFieldList) {
  // Go's rules: field order (the embedded header sorted in place), null for empty
  // lists and maps, records and the zero time always written.
  EXPECT_EQ(*json::Marshal(Doc<util::JsonForm{}>{}),
            R"({"apiVersion":"x/v1","zeta":"","kind":"shallow","nested":{"list":null},"present":{"list":null},)"
            R"("stamp":null,"map":null,"own":{"a":"a","b":"b"}})");
  // Sorted keys, [] and {} for empty ones; the nested record takes the form, a
  // record with a form of its own keeps it.
  EXPECT_EQ(*json::Marshal(Doc<nodeinfo::kReportForm>{}),
            R"({"apiVersion":"x/v1","kind":"shallow","map":{},"nested":{"list":[]},"own":{"a":"a","b":"b"},)"
            R"("present":{"list":[]},"stamp":null,"zeta":""})");
  // The operator's wire form: the zero time is left out under omitempty.
  EXPECT_EQ(*json::Marshal(Doc<ordan::kWireForm>{}),
            R"({"apiVersion":"x/v1","zeta":"","kind":"shallow","nested":{"list":[]},"present":{"list":[]},)"
            R"("map":{},"own":{"a":"a","b":"b"}})");
  // ... and so is a record that writes no key; a present optional one is kept.
  EXPECT_EQ(*json::Marshal(WireOuter{}), "{}");
  // Setting S gives E a key, so "e" is written. A parsed non-zero time T comes back as its RFC
  // 3339 text.
  WireOuter o;
  o.E.S = "x";
  o.T = *apis::meta::Time::Parse("2026-01-02T03:04:05Z");
  EXPECT_EQ(*json::Marshal(o), R"({"e":{"s":"x"},"t":"2026-01-02T03:04:05Z"})");
  // The engaged optional holding an empty record is kept as {}.
  EXPECT_EQ(*json::Marshal(WireOuter{.P = WireEmpty{}}), R"({"p":{}})");
}

TEST(JsonForms, UnknownMetadataKeysAreKeptAfterTheNamedOnes) {
  apis::meta::ObjectMeta m;
  // Keys that ObjectMeta doesn't name land in Other, and the named "name" does not.
  ASSERT_FALSE(json::Unmarshal(R"({"managedFields":[{"manager":"op"}],"name":"x","zz":1})", m));
  EXPECT_EQ(m.Name, "x");
  EXPECT_EQ(m.Other, nlohmann::json::parse(R"({"managedFields":[{"manager":"op"}],"zz":1})"));
  // The named keys come first in field order, with the zero creation time as null, and the keys in
  // Other follow.
  EXPECT_EQ(*json::Marshal(m), R"({"name":"x","creationTimestamp":null,"managedFields":[{"manager":"op"}],"zz":1})");
  // Keys of embedded records count as named.
  v1::NodeConfig nc;
  // "kind" belongs to the embedded TypeMeta, so it doesn't reach the metadata's Other.
  ASSERT_FALSE(json::Unmarshal(R"({"kind":"NodeConfig","metadata":{"name":"n"}})", nc));
  // After decoding, Other is an empty object rather than null.
  EXPECT_EQ(nc.ObjectMeta.Other, nlohmann::json::object());
  EXPECT_FALSE(m.Empty());
  EXPECT_TRUE(apis::meta::ObjectMeta{}.Empty());
}

// ---- embedded records in the cluster file and in JSON ----

TEST(EmbeddedRecords, EnvVarIsNestedInTheClusterFileAndInlineInJson) {
  kubeadm::ControlPlaneComponent c;
  // EnvVar wraps its fields in a base record, hence the double braces.
  c.ExtraEnvs = {kubeadm::EnvVar{{.Name = "A", .Value = "1"}}};
  EXPECT_EQ(*json::Marshal(c), R"({"extraEnvs":[{"name":"A","value":"1"}]})");

  // In the cluster file, the wrapped record sits under an "envvar" key with lower-cased field
  // names. The value "1" is quoted there so the file's reader gets a string back and not a number.
  auto file = clusterconfig::filecodec::Marshal(c);
  ASSERT_TRUE(file.ok()) << file.error().message();
  EXPECT_EQ(*file,
            "extraargs: {}\n"
            "extravolumes: []\n"
            "extraenvs:\n"
            "  - envvar:\n"
            "      name: A\n"
            "      value: \"1\"\n"
            "      valuefrom: null\n");
  kubeadm::ControlPlaneComponent back;
  ASSERT_FALSE(clusterconfig::filecodec::Unmarshal(*file, back));
  EXPECT_EQ(back, c);
  // back is reset between the two decodes, so the JSON decode can't pass by relying on what the
  // file decode left behind.
  back = {};
  ASSERT_FALSE(json::Unmarshal(*json::Marshal(c), back));
  EXPECT_EQ(back, c);
}

// ---- round trips ----

template <class T>
T Sample();

template <>
nodeinfo::HostInfo Sample() {
  // The values reach the edges of the field types. RootVolumeSize is -1, and one disk holds
  // UINT64_MAX, which the earlier case shows would print as 1.8446744073709552e+19 if it went
  // through a double.
  return {.Architecture = "x86_64", .Hostname = "m1", .Memory = 8 << 20, .CPUCores = 4, .RootVolumeSize = -1,
          .IPv4addr = "10.0.0.5", .NetMask = "255.255.255.0", .EthernetInterface = "eth0",
          .OperatingSystem = "debian", .OperatingSystemRelease = "12", .KernelVersion = "6.1.0",
          .MachineID = "0123456789abcdef0123456789abcdef",
          .Disks = {{"/", "/dev/sda1", "ext4", UINT64_MAX, 0}, {"/var", "/dev/sdb", "xfs", 10, 5}},
          .KubernetesStatus = {.ServiceRunning = true, .ClusterName = "c"},
          .Ports = {{22, "tcp", "0.0.0.0"}}};
}

v1::ObjectMeta FullMeta() {
  // Every metadata field is set, including an empty label value and an unknown managedFields key
  // in Other, so the round trip covers each one.
  return {.Name = "n", .GenerateName = "g-", .SelfLink = "/x", .UID = "u", .ResourceVersion = "9", .Generation = 3,
          .CreationTimestamp = *v1::Time::Parse("2026-12-15T18:30:00Z"),
          .DeletionTimestamp = *v1::Time::Parse("2027-01-01T00:00:00Z"), .DeletionGracePeriodSeconds = 30,
          .Labels = {{"a", ""}}, .Annotations = {{"b", "2"}},
          .OwnerReferences = {{.APIVersion = "v1", .Kind = "Node", .Name = "n", .UID = "u", .Controller = true}},
          .Finalizers = {"f"}, .Other = nlohmann::json::parse(R"({"managedFields":[{"manager":"m"}]})")};
}

std::vector<v1::Condition> Conditions() {
  // The second condition sets only Type and Status, so a zero time and a zero generation also go
  // through the round trip.
  return {{.Type = "Ready", .Status = "True", .ObservedGeneration = 2,
           .LastTransitionTime = *v1::Time::Parse("2026-01-01T00:00:00Z"), .Reason = "R", .Message = "M"},
          {.Type = "Other", .Status = "False"}};
}

template <>
v1::NodeConfigItem Sample() {
  v1::NodeConfigItem item{.TypeMeta = v1::NodeConfigItemTypeMeta(), .ObjectMeta = FullMeta()};
  auto& s = item.Spec;
  s.NodeConfigSelector = {{"node", "n1"}};
  // This is the top of the 0 to 4294967295 range that the decoder enforces for priority.
  s.Priority = 4294967295u;
  s.KubeVersion = "1.28.3";
  s.Repositories = {{.Name = "r", .State = "present", .Address = "deb x", .CheckGPG = true}};
  s.Packages = {{.Name = "p", .State = "present", .AdhocCmd = {.PreInstallCmd = {"true"}, .PreInstallMustSucceed = true}}};
  // The content carries characters that an encoder might escape, and it must come back unchanged.
  s.Files = {{.Path = "/f", .Type = "file", .Mode = "0600", .Content = "a<b>&\n"}};
  s.NTP = v1::NTP{.Servers = {"ntp1"}, .Timezone = "Europe/Moscow"};
  // The byte 0xff and zero bytes test the base64 path that the "!!!!" case refuses.
  s.Certificates = {{.Name = "c", .Data = {0, 1, 0xff}, .Exist = true}};
  s.RuntimeCfg = v1::ContainerRuntimeConfig{.CgroupDriver = "systemd",
                                            .Registries = {{.Name = "a", .Host = "b", .Capabilities = {"pull"}}}};
  s.KernelArguments = {{.Param = "p", .Value = "v", .Exist = true}};
  s.KernelModules = {{.Name = "br_netfilter", .AutoLoad = true}};
  s.Sysctl = v1::Sysctl{.Params = {{"net.ipv4.ip_forward", "1"}}, .File = "/etc/sysctl.d/k8s.conf"};
  s.SystemdUnits = {{.Name = "u", .Active = true}};
  s.Users = {{.Username = "u", .SSHKeys = {"k"}}};
  s.Swap = v1::Swap{};
  s.Iptables = v1::Iptables{.Flush = true};
  s.Selinux = v1::Selinux{.Enforce = "Permissive"};
  s.KubeCerts = v1::KubeCerts{.RotationPeriod = -5};
  s.Kubelet = v1::Kubelet{.FeatureGates = {{"X", false}},
                          .ReservedMemory = {{.NumaNode = 0, .Limits = {{"memory", "1Gi"}}}, {}},
                          .SyncFrequency = util::Duration::Seconds(61), .MaxPods = -2147483647 - 1};
  item.Status = {.SelectedNodes = {"a"}, .UpdatedNodes = {"b"}, .Ready = true};
  return item;
}

template <>
v1::NodeConfigItemList Sample() {
  return {.TypeMeta = v1::NodeConfigItemListTypeMeta(),
          .ListMeta = {.ResourceVersion = "1", .Continue = "c", .RemainingItemCount = 0},
          .Items = {Sample<v1::NodeConfigItem>(), v1::NodeConfigItem{}}};
}

template <>
v1::NodeConfig Sample() {
  return {.TypeMeta = v1::NodeConfigTypeMeta(), .ObjectMeta = FullMeta(),
          .Spec = {.ApplyGroup = "g", .DoNotDrain = true, .NodeConfigItems = {"OrdanInit"}},
          .Status = {.NodeConfigItemsStatus = {{"OrdanInit", "applied"}}, .RebootRequired = true, .Ready = true,
                     .LastDrainStarted = *v1::Time::Parse("2026-02-03T04:05:06Z"), .Conditions = Conditions()}};
}

template <>
v1::NodeConfigList Sample() {
  return {.TypeMeta = v1::NodeConfigListTypeMeta(), .Items = {Sample<v1::NodeConfig>()}};
}

template <>
ordan::OrdanServiceConfig Sample() {
  ordan::OrdanServiceConfig s;
  s.ObjectMeta = FullMeta();
  s.Spec = {.Mode = "auto", .ChartName = "c", .ChartVersion = "1", .Namespace = "n", .RepoName = "r",
            .Dependency = {"d"}, .ExtraArgs = {{"--wait", ""}}, .CustomValues = "a: 1\n", .Username = "u",
            .Password = "p", .Insecure = true, .IsCritical = true};
  s.Status = {.Ready = true, .CurrentMode = "auto", .CurrentVersion = "1", .Conditions = Conditions()};
  return s;
}

template <>
ordan::OrdanServiceConfigList Sample() {
  ordan::OrdanServiceConfigList l;
  l.ListMeta.RemainingItemCount = 3;
  // The list mixes a full resource with a default one, as the node config item list does.
  l.Items = {Sample<ordan::OrdanServiceConfig>(), ordan::OrdanServiceConfig{}};
  return l;
}

template <>
ordan::OrdanRepoConfig Sample() {
  ordan::OrdanRepoConfig r;
  r.ObjectMeta.Name = "repo";
  r.Spec = {.Url = "https://r", .Username = "u", .Insecure = true};
  r.Status = {.Ready = true, .Conditions = Conditions()};
  return r;
}

template <>
ordan::OrdanRepoConfigList Sample() {
  ordan::OrdanRepoConfigList l;
  l.Items = {Sample<ordan::OrdanRepoConfig>()};
  return l;
}

template <>
kubeadm::InitConfiguration Sample() {
  // The sample starts from the package defaults and adds the fields that the defaults leave empty.
  auto c = kubeadm::DefaultInitConfiguration();
  c.BootstrapTokens = {{.Token = "abcdef.0123456789abcdef", .TTL = util::Duration::Seconds(3600),
                        .Usages = {"signing"}}};
  c.NodeRegistration.Taints = {{.Key = "k", .Effect = "NoSchedule", .TimeAdded = "2026-01-01T00:00:00Z"}};
  c.LocalAPIEndpoint = {"10.0.0.1", 6443};
  c.Patches = kubeadm::Patches{};
  return c;
}

template <>
kubeadm::ClusterConfiguration Sample() {
  auto c = kubeadm::DefaultClusterConfiguration();
  c.APIServer.ControlPlaneComponent.ExtraEnvs = {
      kubeadm::EnvVar{{.Name = "A", .ValueFrom = kubeadm::EnvVarSource{.FieldRef = kubeadm::ObjectFieldSelector{
                                                                          .FieldPath = "status.podIP"}}}}};
  c.APIServer.TimeoutForControlPlane = util::Duration::Seconds(240);
  c.FeatureGates = {{"X", true}};
  return c;
}

template <>
kubeadm::JoinConfiguration Sample() {
  auto c = kubeadm::DefaultJoinConfiguration();
  c.Discovery.BootstrapToken = kubeadm::BootstrapTokenDiscovery{.Token = "t", .APIServerEndpoint = "10.0.0.1:6443",
                                                                .CACertHashes = {"sha256:00"}};
  c.ControlPlane = kubeadm::JoinControlPlane{kubeadm::APIEndpoint{"10.0.0.2", 6443}};
  return c;
}

template <>
kubeadm::KubeletConfiguration Sample() {
  auto c = kubeadm::DefaultKubeletConfiguration();
  c.ProviderID = "ordan://u";
  c.MemoryThrottlingFactor = 0.9;
  return c;
}

// The fixture is typed, and the resource kinds in Kinds each run the one test body below.
template <class T>
class JsonRoundTrip : public ::testing::Test {};

using Kinds = ::testing::Types<nodeinfo::HostInfo, v1::NodeConfig, v1::NodeConfigList, v1::NodeConfigItem,
                               v1::NodeConfigItemList, ordan::OrdanServiceConfig, ordan::OrdanServiceConfigList,
                               ordan::OrdanRepoConfig, ordan::OrdanRepoConfigList, kubeadm::InitConfiguration,
                               kubeadm::ClusterConfiguration, kubeadm::JoinConfiguration,
                               kubeadm::KubeletConfiguration>;
TYPED_TEST_SUITE(JsonRoundTrip, Kinds);

TYPED_TEST(JsonRoundTrip, TextAndObjectGiveBackTheRecord) {
  const TypeParam in = Sample<TypeParam>();
  // A sample equal to the default would make the round trip pass trivially, so this guards that
  // each sample actually fills fields.
  ASSERT_FALSE(in == TypeParam{});
  auto text = json::Marshal(in);
  ASSERT_TRUE(text.ok()) << text.error().message();
  TypeParam back{};
  util::Error err = json::Unmarshal(*text, back);
  ASSERT_FALSE(err) << err.message();
  EXPECT_TRUE(back == in) << *text;
  // Encoding the decoded record must reproduce the same text byte for byte, which checks that key
  // order and empty-value handling are stable.
  EXPECT_EQ(*json::Marshal(back), *text);

  // The client's unordered objects carry the same content.
  const nlohmann::json object = json::ToJson<nlohmann::json>(in);
  // An nlohmann::json object keeps its keys ordered by name, so this compares content regardless
  // of the order in which the form writes the keys.
  EXPECT_EQ(object, nlohmann::json::parse(*text));
  TypeParam viaObject{};
  // The object is decoded without going through text, to check that the object path and the text
  // path agree.
  ASSERT_FALSE(json::FromJson(object, viaObject));
  EXPECT_TRUE(viaObject == in);
}

}  // namespace
