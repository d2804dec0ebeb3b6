/*
 * Checks the text that Cluster::Description builds. It has labelled lines for name, endpoint,
 * ingress, VIP, the two load-balancer flags, controlplane mode, security mode, registry and
 * release, followed by a node table with fixed-width columns. It also checks that
 * OutputToLogClusterDescription fails without a logger and, once InitLogger points one at a file,
 * writes exactly that text plus a newline.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "clusterconfig/cluster.h"
#include "clusterconfig/model_fixtures.h"
#include "util/build_settings.h"

namespace clusterconfig {
namespace {

TEST(ModelDescription, SingleNodeClusterWithCyrillicHostName) {
  Cluster c;
  c.SetControlplaneSingleNode();
  c.ClusterConfig.ClusterName = "demo";
  c.ClusterConfig.ControlPlaneEndpoint = "10.0.0.11:6443";
  // The description shows this value as "apps.demo.corp", without the wildcard and empty labels in
  // front.
  c.ServicesConfig.Ingress = "*.*..apps.demo.corp";
  c.ServicesConfig.IngressVIP = "10.0.0.100";
  c.ServicesConfig.IngressKeepalived = true;
  // In the expected text, "Ingress external LB" is false when IngressKeepalived is true, and
  // "Kubernetes API external LB" is true when DeployKeepalived is false: each line reports the
  // opposite of its keepalived flag.
  c.ServicesConfig.DeployKeepalived = false;
  // Role is padded to 10 columns, name to 30 and address to 20. The nine-letter Cyrillic name
  // lines up with "w2" below, so the width counts characters rather than UTF-8 bytes.
  c.MasterNodes = {model_test::MakeNode("master", "узел-один", "10.0.0.11", "debian", true)};
  c.WorkerNodes = {model_test::MakeNode("worker", "w2", "10.0.0.12", "Astra Linux (Orel)")};
  EXPECT_EQ(c.Description(),
            "Имя кластера: demo\n"
            "Адрес Kubernetes API: 10.0.0.11:6443\n"
            "Ingress: apps.demo.corp\n"
            "Ingress VIP: 10.0.0.100\n"
            "Ingress external LB: false\n"
            "Kubernetes API external LB: true\n"
            "Конфигурация Controlplane: Отдельный узел\n"
            "Расширенные параметры информационной безопасности: выкл.\n"
            "Используемый репозиторий: " + std::string(settings::kDefaultRegistry) + "\n"
            "Версия платформы Ордан: 2.5.2\n"
            "Узлы:\n"
            "Роль      Имя узла                      Адрес               Операционная система\n"
            "master    узел-один                     10.0.0.11           debian\n"
            "worker    w2                            10.0.0.12           Astra Linux (Orel)\n");
}

TEST(ModelDescription, HighlyAvailableSecureClusterWithRegistryAndRelease) {
  Cluster c;
  c.SetControlplaneHighlyAvailable();
  c.Secure = true;
  c.ServicesConfig.SystemRegistry = "registry.corp:5000";
  c.ServicesConfig.OrdanReleaseVersion = "2.6.0";
  const std::string d = c.Description();
  EXPECT_NE(d.find("Конфигурация Controlplane: HA\n"), std::string::npos) << d;
  EXPECT_NE(d.find("Расширенные параметры информационной безопасности: вкл.\n"), std::string::npos);
  EXPECT_NE(d.find("Используемый репозиторий: registry.corp:5000\n"), std::string::npos);
  EXPECT_NE(d.find("Версия платформы Ордан: 2.6.0\n"), std::string::npos);
  // With both keepalived flags left unset, both external-LB lines read true.
  EXPECT_NE(d.find("Ingress external LB: true\nKubernetes API external LB: true\n"), std::string::npos);
  const std::string tail = "Узлы:\nРоль      Имя узла                      Адрес               Операционная система\n";
  ASSERT_GE(d.size(), tail.size());
  // With no nodes, the description ends right after the table header.
  EXPECT_EQ(d.substr(d.size() - tail.size()), tail);  // no node lines without nodes
}

TEST(ModelDescription, LogEntryNeedsALogger) {
  Cluster c;
  util::Error err = c.OutputToLogClusterDescription();
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.message(), "ошибка логгера");

  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  c.ClusterConfig.ClusterName = "demo";
  // With quiet off, the description written to the log reaches the file.
  c.InitLogger(false, false, out);
  ASSERT_FALSE(c.OutputToLogClusterDescription());
  std::fflush(out);
  std::rewind(out);
  std::string got;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), out)) > 0) got.append(buf, n);
  // The logger is released before fclose, so it never holds a closed stream.
  c.LoggerProxy.reset();
  std::fclose(out);
  EXPECT_EQ(got, c.Description() + "\n");
}

}  // namespace
}  // namespace clusterconfig
