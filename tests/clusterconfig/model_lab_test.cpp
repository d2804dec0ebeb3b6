// Name resolution failures, run in a network namespace of its own so that a
// lookup of an unknown name cannot reach any name server.
#include <gtest/gtest.h>
#include <sched.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "clusterconfig/cluster.h"
#include "lab/skip.h"

namespace clusterconfig {
namespace {

bool g_isolated = false;

class IsolatedNetwork : public ::testing::Environment {
 public:
  void SetUp() override {
    g_isolated = unshare(CLONE_NEWNET) == 0;
    if (!g_isolated) std::fprintf(stderr, "unshare(CLONE_NEWNET): %s\n", std::strerror(errno));
  }
};

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new IsolatedNetwork);

#define REQUIRE_ISOLATION() \
  if (!g_isolated) TESTLAB_SKIP("needs a network namespace of its own (root)")

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

const char* const kUnknownHost = "no-such-host.ordan-lab.invalid";

TEST(ModelLabResolve, UnknownNameFailsWithResolutionMessage) {
  REQUIRE_ISOLATION();
  auto ip = GetIP(kUnknownHost);
  ASSERT_FALSE(ip.ok());
  EXPECT_TRUE(StartsWith(ip.error().message(), std::string("ошибка разрешения адреса ") + kUnknownHost + " :"))
      << ip.error().message();
  // Names of the hosts file still resolve without any network.
  auto local = GetIP("localhost");
  ASSERT_TRUE(local.ok()) << local.error().message();
  EXPECT_EQ(*local, "127.0.0.1");
}

TEST(ModelLabResolve, EndpointStaysSetWhenItsHostDoesNotResolve) {
  REQUIRE_ISOLATION();
  Cluster c;
  util::Error err = c.SetClusterEndpoint(kUnknownHost);
  ASSERT_TRUE(err.failed());
  EXPECT_TRUE(StartsWith(err.message(), std::string("ошибка разрешения адреса ") + kUnknownHost + " :"))
      << err.message();
  const std::string endpoint = std::string(kUnknownHost) + ":6443";
  EXPECT_EQ(c.ClusterConfig.ControlPlaneEndpoint, endpoint);
  EXPECT_EQ(c.ServicesConfig.ControlPlaneEndpoint, endpoint);
  EXPECT_EQ(c.ServicesConfig.ClusterAPIVIP, "");
  EXPECT_TRUE(c.ClusterConfig.APIServer.CertSANs.empty());
  // The IP getter swallows the failure and stores nothing.
  EXPECT_EQ(c.GetClusterEndpointIP(), "");
  EXPECT_EQ(c.ServicesConfig.ClusterAPIVIP, "");
}

}  // namespace
}  // namespace clusterconfig
