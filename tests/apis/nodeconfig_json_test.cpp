/*
 * Checks the JSON codec for the v1beta2 node configuration records. json::Marshal produces compact
 * text through ToJson, whose default JSON type keeps keys in declaration order. Each field has its
 * own rule for being left out, written empty or written as null, and timestamps are written in UTC
 * to whole seconds. json::Unmarshal and FromJson read text or a JSON value back, skipping unknown
 * keys and failing with a message naming the offending field path or value. DumpCompact also
 * replaces invalid UTF-8.
 */
#include <gtest/gtest.h>

// Records are built with designated initializers naming only the members a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <nlohmann/json.hpp>

#include "apis/json/codec.h"
#include "apis/nodeconfig/types.h"

namespace v1 = apis::v1beta2;
namespace json = apis::json;
using namespace std::chrono;

namespace {

// On failure the error is reported and an empty string returned, so the caller's comparison also
// fails instead of dereferencing an error.
std::string MustMarshal(const auto& v) {
  auto s = json::Marshal(v);
  EXPECT_TRUE(s.ok()) << s.error().message();
  return s.ok() ? *s : std::string();
}

// Builds a UTC time at whole seconds from calendar fields; chrono's month and day take unsigned
// values, hence the parameter types.
v1::Time At(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
  return v1::Time{sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss)};
}

}  // namespace

TEST(NodeConfigJson, EmptyItemWritesNullSelectorSpecAndEmptyStatus) {
  v1::NodeConfigItem item;
  // Even an empty item writes creationTimestamp and the selector as null and status as {}. Its
  // empty type fields are left out.
  EXPECT_EQ(MustMarshal(item), R"({"metadata":{"creationTimestamp":null},"spec":{"nodeconfigselector":null},"status":{}})");
}

TEST(NodeConfigJson, TypeHeaderAndMetadataInGoOrder) {
  v1::NodeConfigItem item;
  item.TypeMeta = v1::NodeConfigItemTypeMeta();
  item.ObjectMeta.Name = "OrdanInit";
  item.ObjectMeta.Labels = {{"b", "2"}, {"a", "1"}};
  // 18:05:09.750 is written as "18:05:09Z": the fraction is cut, not rounded.
  item.ObjectMeta.CreationTimestamp = v1::Time::FromTimePoint(
      system_clock::time_point(sys_days(year(2026) / 12 / 15)) + hours(18) + minutes(5) + seconds(9) +
      milliseconds(750));
  item.Spec.NodeConfigSelector = {{"node", "n1"}};
  // Labels inserted as b, a come out as a, b, and creationTimestamp sits between name and labels.
  EXPECT_EQ(MustMarshal(item),
            R"({"apiVersion":"node.ordan.example/v1beta2","kind":"NodeConfigItem","metadata":{"name":"OrdanInit",)"
            R"("creationTimestamp":"2026-12-15T18:05:09Z","labels":{"a":"1","b":"2"}},)"
            R"("spec":{"nodeconfigselector":{"node":"n1"}},"status":{}})");
}

// One row per record: a value and its exact JSON text.
TEST(NodeConfigJson, RecordOmitRules) {
  v1::File f;
  f.Path = "/etc/x";
  f.Type = v1::FileTypeFile;
  f.Perm = 0644;  // the number alone writes no "mode"
  EXPECT_EQ(MustMarshal(f), R"({"path":"/etc/x","type":"file"})");
  f.Mode = "0644";
  f.Owner = "root";
  f.Content = "a<b>&c\n\t\"q\"\\ я";
  EXPECT_EQ(MustMarshal(f),
            R"({"path":"/etc/x","type":"file","mode":"0644","owner":"root","content":"a\u003cb\u003e\u0026c\n\t\"q\"\\ я"})");

  // With only name and state set, the empty version and false lock flags vanish, but adhoccmd is
  // still written as {}.
  v1::Package p{.Name = "ntp", .State = v1::PackageStatePresent};
  EXPECT_EQ(MustMarshal(p), R"({"name":"ntp","state":"present","adhoccmd":{}})");
  p.Version = "1-0";
  p.SetLock = true;
  p.IgnoreLock = true;
  p.AdhocCmd.PostInstallCmd = {"true"};
  EXPECT_EQ(MustMarshal(p),
            R"({"name":"ntp","state":"present","version":"1-0","setlock":true,"ignorelock":true,)"
            R"("adhoccmd":{"postinstallcmd":["true"]}})");

  // name, state and address are written even when empty; RepoFile appears under "file" only once
  // set.
  EXPECT_EQ(MustMarshal(v1::Repo{}), R"({"name":"","state":"","address":""})");
  EXPECT_EQ(MustMarshal(v1::Repo{.Name = "r", .State = "present", .Address = "a", .RepoFile = "/f"}),
            R"({"name":"r","state":"present","address":"a","file":"/f"})");

  v1::Certificate c{.Name = "ordan.crt"};
  // The bytes, one of them above 0x7f, are written as a single encoded string, not an array of
  // numbers.
  c.Data = {'h', 'i', '!', 0xff};
  EXPECT_EQ(MustMarshal(c), R"({"name":"ordan.crt","data":"aGkh/w=="})");

  EXPECT_EQ(MustMarshal(v1::MemoryReservation{}), R"({"numaNode":null,"limits":null})");
  // A NumaNode of 0 is written as 0, not dropped, so only an unset member becomes null.
  EXPECT_EQ(MustMarshal(v1::MemoryReservation{.NumaNode = 0, .Limits = {{"memory", "1Gi"}}}),
            R"({"numaNode":0,"limits":{"memory":"1Gi"}})");

  v1::Kubelet k;
  EXPECT_EQ(MustMarshal(k), "{}");
  k.EnableServer = false;  // present pointer to false is written
  // Sixty seconds is written as the duration text "1m0s".
  k.SyncFrequency = util::Duration::Seconds(60);
  k.MaxPods = 110;
  EXPECT_EQ(MustMarshal(k), R"({"enableServer":false,"syncFrequency":"1m0s","maxPods":110})");
}

TEST(NodeConfigJson, SwapPresentButEmptyIsAnEmptyObject) {
  v1::NodeConfigItemSpec spec;
  auto j = json::ToJson(spec);
  EXPECT_FALSE(j.contains("swap"));
  // Once set, even an empty Swap appears as {}.
  spec.Swap = v1::Swap{};
  j = json::ToJson(spec);
  ASSERT_TRUE(j.contains("swap"));
  EXPECT_EQ(json::DumpCompact(j["swap"]), "{}");
}

TEST(NodeConfigJson, SpecKeysInOrder) {
  // Every optional member is set so that each key appears; nodeconfigselector is first even though
  // unset, as it is always written.
  v1::NodeConfigItemSpec s;
  s.Priority = 3;
  s.KubeVersion = "1.28.3";
  s.Repositories = {v1::Repo{.Name = "r"}};
  s.Packages = {v1::Package{.Name = "p"}};
  s.Files = {v1::File{.Path = "/f"}};
  s.NTP = v1::NTP{};
  s.Certificates = {v1::Certificate{.Name = "c"}};
  s.RuntimeCfg = v1::ContainerRuntimeConfig{};
  s.KernelArguments = {v1::KernelArgument{.Param = "p"}};
  s.KernelModules = {v1::KernelModule{}};
  s.Sysctl = v1::Sysctl{};
  s.SystemdUnits = {v1::SystemdUnitConfig{.Name = "u"}};
  s.Users = {v1::User{}};
  s.Swap = v1::Swap{};
  s.Iptables = v1::Iptables{};
  s.Selinux = v1::Selinux{};
  s.KubeCerts = v1::KubeCerts{};
  s.Kubelet = v1::Kubelet{};
  std::vector<std::string> keys;
  const auto j = json::ToJson(s);
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> want = {
      "nodeconfigselector", "priority", "kubeversion", "repositories", "packages", "files", "ntp",
      "certificates", "runtimecfg", "kernelarguments", "kernelmodules", "sysctl", "systemdunits", "users",
      "swap", "iptables", "selinux", "kubecerts", "kubelet"};
  EXPECT_EQ(keys, want);
}

TEST(NodeConfigJson, NodeConfigStatusAndLists) {
  v1::NodeConfig nc;
  nc.Spec.ApplyGroup = "";
  EXPECT_EQ(MustMarshal(nc),
            R"({"metadata":{"creationTimestamp":null},"spec":{"applygroup":""},"status":{"lastdrainstarted":null}})");
  // The entry's empty second field is left out, leaving only "name".
  nc.Status.NodeConfigItemsStatus = {{"OrdanInit", ""}};
  nc.Status.RebootRequired = true;
  nc.Status.LastDrainStarted = At(2026, 1, 2, 3, 4, 5);
  nc.Status.Conditions = {v1::Condition{.Type = "Ready", .Status = "True"}};
  // The condition's unset timestamp is null, but its empty reason and message are still written.
  EXPECT_EQ(MustMarshal(nc.Status),
            R"({"ncistate":[{"name":"OrdanInit"}],"rebootrequired":true,"lastdrainstarted":"2026-01-02T03:04:05Z",)"
            R"("conditions":[{"type":"Ready","status":"True","lastTransitionTime":null,"reason":"","message":""}]})");

  v1::NodeConfigItemList list;
  list.TypeMeta = v1::NodeConfigItemListTypeMeta();
  // An empty list writes metadata as {} and items as null, not [].
  EXPECT_EQ(MustMarshal(list), R"({"apiVersion":"node.ordan.example/v1beta2","kind":"NodeConfigItemList","metadata":{},"items":null})");
}

TEST(NodeConfigJson, InvalidUtf8IsReplaced) {
  EXPECT_EQ(json::DumpCompact(nlohmann::ordered_json(std::string("a\xff" "b\x01"))), "\"a\\ufffdb\\u0001\"");
}

TEST(NodeConfigJson, RoundTripThroughUnmarshal) {
  v1::NodeConfigItemList list;
  list.TypeMeta = v1::NodeConfigItemListTypeMeta();
  list.ListMeta.ResourceVersion = "42";
  // An explicit zero count checks that an optional 0 survives the round trip.
  list.ListMeta.RemainingItemCount = 0;
  v1::NodeConfigItem item;
  item.TypeMeta = v1::NodeConfigItemTypeMeta();
  item.ObjectMeta.Name = "x";
  item.ObjectMeta.CreationTimestamp = At(2025, 2, 28, 23, 59, 59);
  item.ObjectMeta.OwnerReferences = {v1::OwnerReference{.APIVersion = "v1", .Kind = "Node", .Name = "n",
                                                        .UID = "u", .Controller = true}};
  item.Spec.Priority = 7;
  item.Spec.Files = {v1::File{.Path = "/p", .Type = "file", .Mode = "0600", .Content = "x\ny"}};
  item.Spec.Certificates = {v1::Certificate{.Name = "c", .Data = {1, 2, 3, 4, 5}, .Exist = true}};
  item.Spec.Sysctl = v1::Sysctl{.Params = {{"a", "1"}}, .File = "/f"};
  item.Spec.Swap = v1::Swap{};
  v1::Kubelet kl;
  kl.FeatureGates = {{"X", true}};
  kl.ReservedMemory = {v1::MemoryReservation{.NumaNode = 1, .Limits = {{"memory", "1Gi"}}}};
  kl.NodeStatusUpdateFrequency = util::Duration::Seconds(10);
  // A negative MaxPods is kept, unlike 4294967296, which decoding rejects further down.
  kl.MaxPods = -1;
  item.Spec.Kubelet = kl;
  item.Status.SelectedNodes = {"a", "b"};
  item.Status.Ready = true;
  list.Items = {item, item};

  std::string text = MustMarshal(list);
  v1::NodeConfigItemList back;
  util::Error err = json::Unmarshal(text, back);
  ASSERT_FALSE(err) << err.message();
  // Decoding must rebuild an equal list, and encoding it again must give the same bytes.
  EXPECT_EQ(back, list);
  EXPECT_EQ(MustMarshal(back), text);

  // The client's unordered objects encode and decode alike.
  nlohmann::json object = json::ToJson<nlohmann::json>(list);
  EXPECT_EQ(object, nlohmann::json::parse(text));
  v1::NodeConfigItemList viaObject;
  ASSERT_FALSE(json::FromJson(object, viaObject));
  EXPECT_EQ(viaObject, list);
}

TEST(NodeConfigJson, DecodeIgnoresUnknownKeysAndRejectsWrongKinds) {
  v1::NodeConfig nc;
  // Unknown keys such as "extra" and managedFields are skipped, and the +03:00 timestamp is
  // normalised to UTC: 21:05 becomes 18:05.
  ASSERT_FALSE(json::Unmarshal(R"({"kind":"NodeConfig","extra":[1],"metadata":{"managedFields":[{}],"name":"n",)"
                             R"("creationTimestamp":"2026-12-15T21:05:09+03:00"},"spec":{"applygroup":"g",)"
                             R"("nodeconfigitems":null},"status":{"lastdrainstarted":null}})",
                             nc));
  EXPECT_EQ(nc.TypeMeta.Kind, "NodeConfig");
  EXPECT_EQ(nc.ObjectMeta.Name, "n");
  EXPECT_EQ(nc.ObjectMeta.CreationTimestamp.RFC3339(), "2026-12-15T18:05:09Z");
  EXPECT_EQ(nc.Spec.ApplyGroup, "g");

  struct Case {
    const char* text;
    const char* inMessage;
  } cases[] = {
      {R"({"spec":{"donotdrain":"yes"}})", "\".spec.donotdrain\""},
      {R"({"metadata":{"creationTimestamp":"yesterday"}})", "yesterday"},
      {R"({"status":{"ncistate":{}}})", "\".status.ncistate\""},
      {R"({"metadata":{"generation":1.5}})", "\".metadata.generation\""},
      {R"({"spec":)", "некорректный документ"},
  };
  for (const auto& c : cases) {
    v1::NodeConfig out;
    util::Error err = json::Unmarshal(c.text, out);
    ASSERT_TRUE(err) << c.text;
    EXPECT_NE(err.message().find(c.inMessage), std::string::npos) << err.message();
  }
  v1::NodeConfigItem item;
  // priority refuses a negative number, certificate data must decode, and maxPods 4294967296 is
  // outside its integer range.
  util::Error err = json::Unmarshal(R"({"spec":{"priority":-1}})", item);
  EXPECT_TRUE(err);
  err = json::Unmarshal(R"({"spec":{"certificates":[{"name":"c","data":"!!!!"}]}})", item);
  EXPECT_TRUE(err);
  v1::Kubelet k;
  err = json::Unmarshal(R"({"maxPods":4294967296})", k);
  EXPECT_TRUE(err);
}

TEST(NodeConfigJson, TimeParse) {
  // Fractional seconds are dropped, and the -02:30 offset is added back: 01:30 plus 2:30 gives
  // 04:00Z.
  EXPECT_EQ(v1::Time::Parse("2024-02-29T00:00:00.123456Z")->RFC3339(), "2024-02-29T00:00:00Z");
  EXPECT_EQ(v1::Time::Parse("2024-01-01T01:30:00-02:30")->RFC3339(), "2024-01-01T04:00:00Z");
  // Rejected: 29 February of a non-leap year, a space instead of T, a missing zone, hour 24,
  // trailing text and the empty string.
  for (const char* bad : {"2023-02-29T00:00:00Z", "2024-01-01 00:00:00Z", "2024-01-01T00:00:00", "2024-01-01T24:00:00Z",
                          "2024-01-01T00:00:00Zx", ""})
    EXPECT_FALSE(v1::Time::Parse(bad).ok()) << bad;
}
