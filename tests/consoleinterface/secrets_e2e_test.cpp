// Secrets of an install as the administrator meets them: the built program as a
// separate process on lab nodes whose kubeadm writes the administrator's kubeconfig
// as kubeadm does (cluster named after the configuration's clusterName).
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lab/e2e.h"
#include "lab/e2e_checks.h"

namespace {

using teste2e::Describe;
using teste2e::InOrder;
using teste2e::RunResult;
using testlab::Node;

// Ingress VIP: a value for kube-vip only, never bound to an interface.
constexpr const char* kIngressVIP = "10.213.7.239";

// Path to content of every file entry in a node's configuration item.
std::map<std::string, std::string> NciFiles(const Node& n) {
  std::map<std::string, std::string> out;
  auto j = nlohmann::json::parse(testlab::ReadLocalFile(n.HostPath("/etc/ordd/nci.json")), nullptr, false);
  if (j.is_discarded() || !j["spec"]["files"].is_array()) return out;
  for (const auto& f : j["spec"]["files"]) out[f.value("path", "")] = f.value("content", "");
  return out;
}

// A cluster whose name holds "error", hardened, one master and one worker, with debug
// output: the install succeeds; no key is printed; the kubeconfig is kubeadm's for
// that cluster; the secrets-encryption key is on the master only.
TEST(SecretsE2E, ClusterNamedTerrorSecureInstall) {
  REQUIRE_ENV(env, 2);
  const Node& master = env->lab().node(0);
  const Node& worker = env->lab().node(1);
  const std::string workdir = env->Path("terror");
  RunResult r = env->Run(env->InstallArgs("cluster", {master.addr}, {worker.addr},
                                          {"--cluster-name", "terror", "--ha-type", "single", "--ingress-vip",
                                           kIngressVIP, "--secure", "--debug", "--workdir", workdir}));
  // No key of the kubeconfig reaches the console, debug lines and errors included.
  for (const std::string& text : {r.out, r.err}) EXPECT_EQ(text.find("client-key-data"), std::string::npos) << text;
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.err, "");
  const std::string kubeconfig = workdir + "/clusteradmin.conf";
  EXPECT_TRUE(InOrder(r.out, {"Имя кластера: terror\n",
                              "Инициализация первого узла кластера " + master.hostname + " успешно\n",
                              "Добавление узлов в кластер\n", "\nОсуществляю подпись сертификатов\n",
                              "\nКластер успешно развернут\nДля подключения используйте ключ " + kubeconfig + "\n"}))
      << r.out;

  // kubeadm's kubeconfig for the cluster "terror", and it reaches the cluster.
  std::string out;
  ASSERT_EQ(env->Kubectl(kubeconfig, "config view -o jsonpath={.current-context}/{.clusters[0].name}", &out), 0)
      << out;
  EXPECT_EQ(out, "ordan@terror/terror");
  ASSERT_EQ(env->Kubectl(kubeconfig, "get nodes -o name", &out), 0) << out;
  EXPECT_EQ(out, "node/" + master.hostname + "\nnode/" + worker.hostname + "\n");

  // Nor any part of the key itself.
  const std::string conf = testlab::ReadLocalFile(kubeconfig);
  const size_t at = conf.find("client-key-data: ");
  ASSERT_NE(at, std::string::npos) << "no key in " << kubeconfig;
  const std::string keyData = conf.substr(at + 17, 40);
  for (const std::string& text : {r.out, r.err}) EXPECT_EQ(text.find(keyData), std::string::npos) << text;

  // The secrets-encryption file with the key on the master; the worker has the audit
  // policy but neither the file nor the key anywhere in its item.
  const auto masterFiles = NciFiles(master);
  const auto workerFiles = NciFiles(worker);
  ASSERT_EQ(masterFiles.count("/etc/kubernetes/secrets_encryption.yaml"), 1u)
      << testlab::ReadLocalFile(master.HostPath("/etc/ordd/nci.json"));
  const std::string encryption = masterFiles.at("/etc/kubernetes/secrets_encryption.yaml");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(encryption, m, std::regex("secret: (\\S{44})\n"))) << encryption;
  const std::string secret = m[1];
  EXPECT_EQ(workerFiles.count("/etc/kubernetes/audit_policy.yaml"), 1u);
  EXPECT_EQ(workerFiles.count("/etc/kubernetes/secrets_encryption.yaml"), 0u);
  EXPECT_EQ(testlab::ReadLocalFile(worker.HostPath("/etc/ordd/nci.json")).find(secret), std::string::npos);
  EXPECT_EQ(r.out.find(secret), std::string::npos) << "the encryption key was printed";
}

}  // namespace
