// The registry setter against a local HTTPS server that lists supported releases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clusterconfig/cluster.h"
#include "lab/https_fixture.h"

namespace clusterconfig {
namespace {

// The fixture serves a version list at /versions.json. The setter receives a full URL with scheme
// and path but stores only host:port, and validation costs exactly one GET.
TEST(ModelRegistryServer, SupportedReleaseAcceptedAndHostPortStored) {
  std::string err;
  auto srv = testlab::HttpsFixture::ServeScript(R"({"routes": {"/versions.json": {"json": ["2.5.1", "2.5.2"]}}})",
                                                &err);
  ASSERT_TRUE(srv) << err;
  Cluster c;
  c.ServicesConfig.OrdanReleaseVersion = "2.5.2";
  util::Error set = c.SetSystemRegistry("https://" + srv->HostPort() + "/v2/ordan");
  ASSERT_FALSE(set) << set.message();
  EXPECT_EQ(c.ServicesConfig.SystemRegistry, srv->HostPort());
  EXPECT_EQ(c.GetSystemRegistry(), srv->HostPort());
  EXPECT_EQ(srv->Requests(), std::vector<std::string>{"GET /versions.json"});
}

// When the listed releases lack the set version, the setter fails but still stores the registry,
// and its message names only the host and version.
TEST(ModelRegistryServer, UnsupportedReleaseKeepsRegistryAndDropsValidatorText) {
  std::string err;
  auto srv = testlab::HttpsFixture::ServeScript(R"({"routes": {"/versions.json": {"json": ["2.5.1"]}}})", &err);
  ASSERT_TRUE(srv) << err;
  Cluster c;
  c.ServicesConfig.OrdanReleaseVersion = "2.6.0";
  util::Error set = c.SetSystemRegistry(srv->HostPort());
  ASSERT_TRUE(set.failed());
  EXPECT_EQ(set.message(), srv->HostPort() + " не поддерживает версию 2.6.0");
  EXPECT_EQ(c.ServicesConfig.SystemRegistry, srv->HostPort());
}

}  // namespace
}  // namespace clusterconfig
