// Address texts are read exactly: a dotted quad as four decimal numbers, never as the
// C library's old octal, hexadecimal or short forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clusterconfig/cluster.h"
#include "clusterconfig/cluster_net.h"

namespace clusterconfig {
namespace {

// Every refused form gives "ошибка разрешения адреса ", then the input, then " :" and this text;
// the space before the colon is part of the expected message.
const std::string kLegacy = "адрес IPv4 должен состоять из четырёх десятичных чисел через точку";

TEST(ModelAddress, GetIPReadsDottedQuadsAsDecimalAndRefusesOldForms) {
  struct Case {
    std::string in;
    std::string want;  // address, or the error's text
  };
  const std::vector<Case> cases = {
      {"010.0.0.9", "10.0.0.9"},  // the resolver reads 8.0.0.9
      {"010.001.002.003", "10.1.2.3"},
      {"10.0.0.9", "10.0.0.9"},
      {"0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
      {"10.1", "ошибка разрешения адреса 10.1 :" + kLegacy},  // the resolver reads 10.0.0.1
      {"10.1.2", "ошибка разрешения адреса 10.1.2 :" + kLegacy},
      {"127.1", "ошибка разрешения адреса 127.1 :" + kLegacy},
      {"167772165", "ошибка разрешения адреса 167772165 :" + kLegacy},  // the resolver reads 10.0.0.5
      {"0x0a.0.0.1", "ошибка разрешения адреса 0x0a.0.0.1 :" + kLegacy},
      {"0x0A000001", "ошибка разрешения адреса 0x0A000001 :" + kLegacy},
      {"0010.0.0.9", "ошибка разрешения адреса 0010.0.0.9 :" + kLegacy},  // four digits: not a quad
      {"::1", "::1"},
      {"fe80::1:2", "fe80::1:2"},
      {"::ffff:10.1.2.3", "::ffff:10.1.2.3"},
      {"localhost", "127.0.0.1"},
      {"", "ошибка разрешения адреса  :пустой адрес"},
  };
  // Each case yields either an address or an error whose message must equal want; streaming c.in
  // names the input that failed.
  for (const Case& c : cases) {
    auto got = GetIP(c.in);
    EXPECT_EQ(got ? *got : got.error().message(), c.want) << c.in;
  }
}

TEST(ModelAddress, EndpointStoresTheNormalForm) {
  struct Case {
    std::string address, endpoint, vip;
  };
  // An endpoint without a port gets :6443, and a zero-padded quad is stored without its leading
  // zeros. A host name stays as written in the endpoint, and only the VIP and the certificate SAN
  // list hold its resolved address.
  for (const Case& c : std::vector<Case>{{"010.0.0.9", "10.0.0.9:6443", "10.0.0.9"},
                                         {"010.000.000.009:7443", "10.0.0.9:7443", "10.0.0.9"},
                                         {"localhost:7443", "localhost:7443", "127.0.0.1"}}) {
    Cluster cl;
    ASSERT_FALSE(cl.SetClusterEndpoint(c.address)) << c.address;
    EXPECT_EQ(cl.ClusterConfig.ControlPlaneEndpoint, c.endpoint) << c.address;
    EXPECT_EQ(cl.ServicesConfig.ControlPlaneEndpoint, c.endpoint) << c.address;
    EXPECT_EQ(cl.ServicesConfig.ClusterAPIVIP, c.vip) << c.address;
    EXPECT_EQ(cl.ClusterConfig.APIServer.CertSANs, std::vector<std::string>{c.vip}) << c.address;
  }
  // A refused address still leaves the endpoint set with the default port, while the VIP and the
  // SAN list stay empty, so callers must look at the returned error.
  Cluster old;
  util::Error err = old.SetClusterEndpoint("167772165");
  EXPECT_EQ(err.message(), "ошибка разрешения адреса 167772165 :" + kLegacy);
  EXPECT_EQ(old.ClusterConfig.ControlPlaneEndpoint, "167772165:6443");
  EXPECT_EQ(old.ServicesConfig.ClusterAPIVIP, "");
  EXPECT_TRUE(old.ClusterConfig.APIServer.CertSANs.empty());

  Cluster stored;
  stored.ClusterConfig.ControlPlaneEndpoint = "010.0.0.9:6443";
  EXPECT_EQ(stored.GetClusterEndpointIP(), "10.0.0.9");
}

}  // namespace
}  // namespace clusterconfig
