/*
 * Checks the service configuration parameter record on its own: how an empty cluster type reads,
 * how the ingress domain and the control-plane endpoint are cut into host names, the exact
 * default-registry test, the random hex token helpers and their failure paths, the lazy secret
 * getters that generate a value once and keep it, and the sorted text dump that leaves empty
 * fields and secrets out. Each test builds a fresh record, so no state passes between tests. Only
 * the token source is injected, through RandTokenFrom, so the hex encoding can be checked against
 * known bytes.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "systemservices/params/service_config_params.h"
#include "util/build_settings.h"

namespace systemservices::params {
namespace {

// Also true for an empty string, since find_first_not_of finds nothing there; an uppercase digit
// such as 'A' fails, so this also checks that the output is lowercase.
bool IsLowerHex(const std::string& s) { return s.find_first_not_of("0123456789abcdef") == std::string::npos; }

TEST(ParamsClusterType, EmptyReadsAsManagedAndSettersWriteTheirKind) {
  ServiceConfigParams p;
  // The getter turns an empty stored type into managed, but the field itself stays empty, so code
  // that reads ClusterType directly sees the raw text.
  EXPECT_EQ(p.GetClusterType(), "managed");
  EXPECT_EQ(p.ClusterType, "");
  p.SetClusterTypePlatform();
  EXPECT_EQ(p.GetClusterType(), "platform");
  p.SetClusterTypeStandalone();
  EXPECT_EQ(p.GetClusterType(), "standalone");
}

TEST(ParamsIngress, BuildIngressStringStripsEveryLeadingStarAndDot) {
  struct Case {
    std::string ingress, prefix, want;
  } cases[] = {
      {"*.apps.corp", "argocd", "argocd.apps.corp"},
      {"..apps.corp", "argocd", "argocd.apps.corp"},
      {"*.*..apps.corp", "", "apps.corp"},
      {"apps.corp", "auth", "auth.apps.corp"},
      {"apps.*.corp", "", "apps.*.corp"},
      {"", "auth", "auth."},
      {"", "", ""},
      {"*.", "x", "x."},
  };
  // Each case gets a fresh record, and the second check shows the build does not trim Ingress in
  // place. Example: '*.*..apps.corp' loses '*', '.', '*', '.', '.' in turn and leaves 'apps.corp'.
  // An empty prefix then adds nothing, while a non-empty one adds the prefix and a dot even to an
  // empty domain, giving 'auth.'. A star inside the name, as in 'apps.*.corp', is kept.
  for (const auto& c : cases) {
    ServiceConfigParams p;
    p.Ingress = c.ingress;
    EXPECT_EQ(p.BuildIngressString(c.prefix), c.want) << c.ingress << " / " << c.prefix;
    EXPECT_EQ(p.Ingress, c.ingress);
  }
}

TEST(ParamsEndpoint, AddressIsTheHostPart) {
  struct Case {
    std::string endpoint, want;
  } cases[] = {{"10.0.0.1:6443", "10.0.0.1"}, {"api.corp", "api.corp"}, {"fe80::1:6443", "fe80"}, {"", ""},
               {"[fd00::1]:6443", "fd00::1"}, {"[fd00::1]", "fd00::1"}};
  // Brackets mark an IPv6 host and are dropped together with any port after them. An unbracketed
  // address is cut at its first colon, so 'fe80::1:6443' keeps only 'fe80'. Text without a colon
  // comes back whole.
  for (const auto& c : cases) {
    ServiceConfigParams p;
    p.ControlPlaneEndpoint = c.endpoint;
    EXPECT_EQ(p.GetClusterEndpointAddress(), c.want) << c.endpoint;
  }
}

TEST(ParamsRegistry, IsDefaultRepoComparesWholeTextExactly) {
  ServiceConfigParams p;
  // The empty registry of a fresh record does not count as the default.
  EXPECT_FALSE(p.IsDefaultRepo());
  p.SystemRegistry = settings::kDefaultRegistry;
  EXPECT_TRUE(p.IsDefaultRepo());
  EXPECT_EQ(p.GetSystemRegistry(), settings::kDefaultRegistry);
  // The comparison is exact and case-sensitive, so either a port suffix or an uppercase spelling
  // is enough to fail it.
  p.SystemRegistry = std::string(settings::kDefaultRegistry) + ":5000";
  EXPECT_FALSE(p.IsDefaultRepo());
  p.SystemRegistry = "REGISTRY.ORDAN.EXAMPLE";
  EXPECT_FALSE(p.IsDefaultRepo());
}

TEST(ParamsRandToken, LengthAndLowercaseHexAlphabet) {
  // The odd lengths 1, 7 and 33 show the token is cut by characters, not rounded to whole bytes of
  // two characters each.
  for (size_t n : {1u, 2u, 7u, 16u, 33u, 256u}) {
    auto t = RandToken(n);
    ASSERT_TRUE(t.ok()) << t.error().message();
    EXPECT_EQ(t->size(), n);
    EXPECT_TRUE(IsLowerHex(*t)) << *t;
  }
  // 64 random bits each: a repeat among 50 tokens means the source is not random.
  std::set<std::string> seen;
  // The set drops duplicates, so any repeated token brings the count below 50.
  for (int i = 0; i < 50; ++i) seen.insert(RandToken(16).value());
  EXPECT_EQ(seen.size(), 50u);
  // Every hex digit shows up over enough characters (no skewed encoding).
  std::set<char> digits;
  // At two digits per byte, 256 characters come from 128 source bytes.
  const std::string longToken = RandToken(256).value();
  for (char c : longToken) digits.insert(c);
  EXPECT_EQ(digits.size(), 16u);
}

TEST(ParamsRandToken, EncodingIsHighNibbleFirstCutToLength) {
  // This source fills the buffer with a fixed pattern, and a default util::Error means success.
  auto counting = [](unsigned char* buf, size_t n) {
    for (size_t i = 0; i < n; ++i) buf[i] = static_cast<unsigned char>(0x0f + i * 0x31);
    return util::Error();
  };
  // Bytes 0f 40 71 a2 d3 -> "0f4071a2d3", cut to 5 characters.
  EXPECT_EQ(RandTokenFrom(5, counting).value(), "0f407");
  // Length 1 keeps only the high nibble of the first byte, 0x0f, so the token is '0'.
  EXPECT_EQ(RandTokenFrom(1, counting).value(), "0");
  auto ones = [](unsigned char* buf, size_t n) {
    for (size_t i = 0; i < n; ++i) buf[i] = 0xab;
    return util::Error();
  };
  // Each 0xab byte gives 'a' then 'b', so four characters use two bytes.
  EXPECT_EQ(RandTokenFrom(4, ones).value(), "abab");
}

TEST(ParamsRandToken, FailingSourceFailsInsteadOfReturningAFixedText) {
  const util::Error cause = util::Error::New("no entropy");
  auto broken = [&](unsigned char*, size_t) { return cause; };
  // The source's error is wrapped with a fixed prefix and kept as the cause, so util::Is finds the
  // original error through the wrapper.
  auto t = RandTokenFrom(16, broken);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().message(), "ошибка генерации токена: no entropy");
  EXPECT_TRUE(util::Is(t.error(), cause));
}

TEST(ParamsRandToken, ZeroLengthFailsInsteadOfReturningAFixedText) {
  // Length zero is refused with the same prefix instead of giving back an empty token.
  auto t = RandToken(0);
  ASSERT_FALSE(t.ok());
  EXPECT_NE(t.error().message().find("ошибка генерации токена"), std::string::npos);
}

TEST(ParamsGenerators, FirstUseGeneratesThenSameValueIsReturned) {
  ServiceConfigParams p;
  // Pairs each lazy getter with the field it fills and the length it draws; calling through member
  // pointers runs every getter on the same record.
  struct Gen {
    util::Expected<std::string> (ServiceConfigParams::*get)();
    std::string ServiceConfigParams::*field;
    size_t length;
  } gens[] = {
      {&ServiceConfigParams::GetAdminPassword, &ServiceConfigParams::OrdanPass, 16},
      {&ServiceConfigParams::GetJWTKey, &ServiceConfigParams::JWTKey, 256},
      {&ServiceConfigParams::GetBackendClientSecret, &ServiceConfigParams::BackendAuthClientSecret, 16},
      {&ServiceConfigParams::GetGrafanaClientSecret, &ServiceConfigParams::GrafanaAuthClientSecret, 16},
      {&ServiceConfigParams::GetOpenSearchClientSecret, &ServiceConfigParams::OpensearchAuthClientSecret, 16},
  };
  std::set<std::string> values;
  for (const auto& g : gens) {
    auto first = (p.*g.get)();
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->size(), g.length);
    EXPECT_TRUE(IsLowerHex(*first));
    // The generated value is stored in its field, which is why the second call returns it
    // unchanged.
    EXPECT_EQ(p.*g.field, *first);
    auto second = (p.*g.get)();
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, *first);
    values.insert(*first);
  }
  // Five distinct values show that no getter writes or returns another getter's field.
  EXPECT_EQ(values.size(), 5u);
  // A value set beforehand is kept.
  ServiceConfigParams q;
  // A preset field is returned as it is, with no length or alphabet check.
  q.OrdanPass = "given";
  EXPECT_EQ(q.GetAdminPassword().value(), "given");
}

TEST(ParamsDump, JsonKeysSortedEmptyLeftOutSecretsAbsent) {
  ServiceConfigParams p;
  p.ClusterName = "demo";
  p.ControlPlaneNodes = 3;
  p.DeployKeepalived = true;
  p.IngressKeepalived = true;
  p.SystemRegistry = "reg.corp:5000";
  p.Ingress = "*.apps.corp";
  p.OrdanReleaseVersion = "2.5";
  p.MonitoringID = "007";
  p.OrdanPass = "secret-ordan";
  p.JWTKey = "secret-jwt";
  p.MonitoringPass = "secret-mon";
  p.BackendAuthClientSecret = "secret-b";
  p.GrafanaAuthClientSecret = "secret-g";
  p.OpensearchAuthClientSecret = "secret-o";
  // Dump writes keys in sorted order and leaves out empty, zero and secret fields. It writes both
  // service lists even when they are unset, as null. It quotes values a YAML reader would
  // otherwise take as a number or an alias, such as 007, 2.5 and the leading '*'.
  auto text = p.Dump();
  ASSERT_TRUE(text.ok()) << text.error().message();
  EXPECT_EQ(*text,
            "clustername: demo\n"
            "controlplanenodes: 3\n"
            "deploykeeaplived: true\n"
            "disabledServices: null\n"
            "enabledServices: null\n"
            "ingress: \"*.apps.corp\"\n"
            "ingresskeeaplived: true\n"
            "monitoringid: \"007\"\n"
            "ordanreleaseversion: \"2.5\"\n"
            "registry: reg.corp:5000\n");
  EXPECT_EQ(text->find("secret"), std::string::npos);
}

TEST(ParamsDump, ServiceListsAreWrittenWhenSet) {
  ServiceConfigParams p;
  // The list item 'true' is quoted so that it stays text and does not become a boolean.
  p.EnabledServices = {"ordan-dashboards", "true"};
  auto text = p.Dump();
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            "disabledServices: null\n"
            "enabledServices:\n"
            "  - ordan-dashboards\n"
            "  - \"true\"\n");
}

}  // namespace
}  // namespace systemservices::params
