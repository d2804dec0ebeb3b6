/*
 * Checks the JSON form of HostInfo. Keys use snake_case names such as ipv4 and kubernetes_status,
 * every report key is written even when empty, and decoding restores the record. Decoding skips
 * unknown keys and reads a null list as empty, but fails on a document that is not an object or on
 * a field of the wrong JSON type.
 */
#include <gtest/gtest.h>

#include "apis/nodeinfo/host_info.h"
#include "apis/json/codec.h"

namespace apis::nodeinfo {
namespace {

TEST(HostInfoJson, RoundTripAndKeys) {
  HostInfo in;
  in.Architecture = "x86_64";
  in.Memory = 8192;
  in.IPv4addr = "10.0.0.5";
  // The total is the largest uint64 value, which must come back unchanged.
  in.Disks = {{"/", "/dev/sda1", "ext4", 18446744073709551615ULL, 1}};
  // A negative port number checks that the field keeps its sign.
  in.Ports = {{-1, "udp", "lo"}};
  in.KubernetesStatus.ApiAddr = "10.0.0.1:6443";
  const auto j = json::ToJson<nlohmann::json>(in);
  EXPECT_EQ(j["ipv4"], "10.0.0.5");
  EXPECT_EQ(j["disks"][0]["total"], 18446744073709551615ULL);
  EXPECT_EQ(j["kubernetes_status"].dump(), R"({"api_addr":"10.0.0.1:6443","config_present":false,"service_running":false})");
  EXPECT_EQ(j["hostname"], "");  // report keys are always written

  HostInfo out;
  ASSERT_FALSE(json::Unmarshal(j.dump(), out));
  EXPECT_EQ(out.Disks, in.Disks);
  EXPECT_EQ(out.Ports, in.Ports);
  EXPECT_EQ(out.KubernetesStatus, in.KubernetesStatus);
  EXPECT_EQ(out.Memory, 8192);
}

TEST(HostInfoJson, MissingKeysAndBadTypes) {
  HostInfo out;
  ASSERT_FALSE(json::Unmarshal(R"({"hostname":"n1","unknown":{"x":1},"disks":null})", out));
  EXPECT_EQ(out.Hostname, "n1");
  EXPECT_TRUE(out.Disks.empty());
  // Failing inputs: an empty document, a top-level array, an object where a list belongs, and text
  // or an array where a number or object belongs.
  for (const char* bad : {"", "[1,2]", R"({"disks":{"a":1}})", R"({"memory":"big"})", R"({"ports":[{"number":"80"}]})",
                          R"({"kubernetes_status":[]})"}) {
    HostInfo h;
    EXPECT_TRUE(json::Unmarshal(bad, h)) << bad;
  }
}

}  // namespace
}  // namespace apis::nodeinfo
