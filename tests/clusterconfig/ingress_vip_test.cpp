/*
 * Tests how the Ingress virtual IP is set up: building the ConfigMap object, the cases where setup
 * is skipped or has no client, creating the map on a fake API server, and how the VIP string is
 * parsed. Each test builds a LoggedCluster whose logger writes into an in-memory stream, calls
 * SetupIngressVIP, and then checks the returned error, the captured log text and the ConfigMap the
 * server holds.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "clusterconfig/ingress.h"
#include "lab/fakeapi/fake_api_server.h"

namespace clusterconfig {
namespace {

// A cluster whose debug log goes to a memory buffer.
struct LoggedCluster {
  // Members are initialised in declaration order, so buf and len must come before out, whose
  // initializer takes their addresses.
  Cluster c = NewClusterConfig();
  char* buf = nullptr;
  size_t len = 0;
  // open_memstream updates buf and len only on fflush or fclose, which is why Log flushes before
  // reading them.
  std::FILE* out = open_memstream(&buf, &len);

  LoggedCluster() {
    // The three settings below meet every condition for a real setup, so each test switches off
    // just the one it exercises.
    c.InitLogger(true, false, out);
    c.ServicesConfig.IngressKeepalived = true;
    c.ServicesConfig.IngressVIP = "10.1.2.3";
    c.ServicesConfig.Ingress = "*.apps.example";
  }
  ~LoggedCluster() {
    // The logger is dropped before the stream is closed so nothing writes to a closed FILE; buf is
    // freed only after fclose has finalised it.
    c.LoggerProxy.reset();
    std::fclose(out);
    std::free(buf);
  }
  std::string Log() {
    std::fflush(out);
    return std::string(buf, len);
  }
};

TEST(IngressVIP, ConfigMapObject) {
  // The single VIP becomes a /32 range under the cidr-ingress key of a ConfigMap in kube-system.
  EXPECT_EQ(BuildKubeVipConfigMap("10.1.2.3"), nlohmann::json::parse(R"({
    "apiVersion": "v1", "kind": "ConfigMap",
    "metadata": {"name": "kubevip", "namespace": "kube-system"},
    "data": {"cidr-ingress": "10.1.2.3/32"}})"));
}

TEST(IngressVIP, SkippedWithoutWork) {
  {
    LoggedCluster lc;
    lc.c.DryRun = true;  // no client either: nothing is attempted
    EXPECT_FALSE(SetupIngressVIP(lc.c).failed());
    EXPECT_NE(lc.Log().find("skip setup ingress vip because cluster dry run is true"), std::string::npos);
  }
  // Variants 0, 1 and 2 each clear one required setting; every one must return no error and log
  // the skip.
  for (int variant = 0; variant < 3; ++variant) {
    LoggedCluster lc;
    if (variant == 0) lc.c.ServicesConfig.IngressKeepalived = false;
    if (variant == 1) lc.c.ServicesConfig.IngressVIP = "";
    if (variant == 2) lc.c.ServicesConfig.Ingress = "";
    EXPECT_FALSE(SetupIngressVIP(lc.c).failed()) << variant;
    std::string log = lc.Log();
    EXPECT_NE(log.find("пропуск создания kubevip конфигурации"), std::string::npos) << log;
    if (variant == 0) {
      // The logged Ingress value has its leading "*." removed, so "*.apps.example" appears as
      // "apps.example".
      EXPECT_NE(log.find("\"Ingress\": \"apps.example\""), std::string::npos) << log;
    }
  }
  LoggedCluster lc;
  // With every setting present and no dry run, a missing remoteCtrlClient is the only thing left,
  // and it is reported as an error.
  EXPECT_EQ(SetupIngressVIP(lc.c).message(), "клиент для кластера не установлен");
}

TEST(IngressVIP, CreatesConfigMapOnceAndKeepsExisting) {
  auto srv = fakeapi::FakeApiServer::Start();
  ASSERT_TRUE(srv.ok()) << srv.error().message();
  auto& server = *srv;
  LoggedCluster lc;
  lc.c.remoteCtrlClient = server->Admin();
  util::Error err = SetupIngressVIP(lc.c);
  ASSERT_FALSE(err.failed()) << err.message();
  EXPECT_NE(lc.Log().find("Подготовка конфигурации для Ingress VIP успешно завершена."), std::string::npos);
  auto ctx = util::Context::Background();
  auto cm = server->Admin()->ConfigMaps("kube-system").Get(ctx, "kubevip");
  ASSERT_TRUE(cm.ok()) << cm.error().message();
  EXPECT_EQ((*cm)["data"], nlohmann::json({{"cidr-ingress", "10.1.2.3/32"}}));

  // A second run with another VIP succeeds and leaves the ConfigMap as it was.
  LoggedCluster again;
  again.c.remoteCtrlClient = server->Admin();
  again.c.ServicesConfig.IngressVIP = "10.1.2.4";
  err = SetupIngressVIP(again.c);
  EXPECT_FALSE(err.failed()) << err.message();
  EXPECT_EQ(again.Log().find("Подготовка конфигурации для Ingress VIP успешно завершена."), std::string::npos);
  cm = server->Admin()->ConfigMaps("kube-system").Get(ctx, "kubevip");
  ASSERT_TRUE(cm.ok());
  EXPECT_EQ((*cm)["data"]["cidr-ingress"], "10.1.2.3/32");
}

TEST(IngressVIP, PoolHoldsTheDecimalAddressOfAZeroPaddedVIP) {
  auto srv = fakeapi::FakeApiServer::Start();
  ASSERT_TRUE(srv.ok()) << srv.error().message();
  LoggedCluster lc;
  lc.c.remoteCtrlClient = (*srv)->Admin();
  // Each zero-padded part is read as decimal, so 010 becomes 10.
  lc.c.ServicesConfig.IngressVIP = "010.001.002.003";  // as an older cluster file may hold it
  util::Error err = SetupIngressVIP(lc.c);
  ASSERT_FALSE(err.failed()) << err.message();
  auto cm = (*srv)->Admin()->ConfigMaps("kube-system").Get(util::Context::Background(), "kubevip");
  ASSERT_TRUE(cm.ok()) << cm.error().message();
  EXPECT_EQ((*cm)["data"]["cidr-ingress"], "10.1.2.3/32");  // not the resolver's 8.1.2.3

  LoggedCluster hex;
  hex.c.remoteCtrlClient = (*srv)->Admin();
  // A hex part is rejected, and the parser's message is wrapped by the two outer prefixes.
  hex.c.ServicesConfig.IngressVIP = "0x0a.0.0.1";
  EXPECT_EQ(SetupIngressVIP(hex.c).message(),
            "невозможно получить ip: ошибка разрешения адреса 0x0a.0.0.1 :адрес IPv4 должен состоять из четырёх "
            "десятичных чисел через точку");
}

TEST(IngressVIP, OtherCreateErrorsWrapped) {
  k8s::ClientPtr client;
  {
    auto srv = fakeapi::FakeApiServer::Start();
    ASSERT_TRUE(srv.ok()) << srv.error().message();
    client = (*srv)->Admin();
  }  // the server is gone: the request cannot connect
  LoggedCluster lc;
  lc.c.remoteCtrlClient = client;
  util::Error err = SetupIngressVIP(lc.c);
  ASSERT_TRUE(err.failed());
  // rfind with position 0 returns 0 only when the message starts with the wrapping prefix.
  EXPECT_EQ(err.message().rfind("ошибка создания configmap с параметрами для kube-vip: ", 0), 0u) << err.message();
}

}  // namespace
}  // namespace clusterconfig
