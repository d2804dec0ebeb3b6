/*
 * Tests ClusterNode::BootstrapWithKubeadm against a FakeHost, which records each written file with
 * its mode and root flag, records each command, and replays scripted replies. The cases cover a
 * bootstrap master that runs kubeadm init, and workers or joining masters that write any
 * certificates and then run kubeadm join. They also cover the refusals made before the host is
 * touched, a certificate write failure that stops before any command, and how pull and init
 * replies turn into error messages. Every test builds its own host, so recorded files and commands
 * never carry over between cases.
 */
#include <gtest/gtest.h>

#include "nodeconfig/cluster_node.h"
#include "nodeconfig/fake_host.h"
#include "util/text.h"

namespace nodeconfig {
namespace {

using testing_nodes::FakeHost;
using Reply = FakeHost::Reply;

// The systemd steps a joining node is expected to issue, in order, before the image pull and the
// kubeadm command.
const std::vector<std::string> kUnitCommands = {"sudo systemctl daemon-reload", "sudo systemctl enable kubelet",
                                                "sudo systemctl restart kubelet"};
// The image pull comes before init or join in every successful run. In KubeadmFailures a failing
// pull means init is never issued.
const char kPull[] = "sudo /usr/bin/kubeadm config images pull --config /root/kubeadmconfig.yaml";

TEST(BootstrapWithKubeadm, BootstrapNodeRunsInit) {
  auto host = std::make_shared<FakeHost>();
  // The failing enable does not fail the call. The expected command list below then goes from
  // enable straight to the pull, with no kubelet restart.
  host->On("sudo systemctl enable kubelet", Reply{"", "exit status 1"});  // ignored
  ClusterNode n(NodeTypeMaster, NodeStateNotInCluster, host);
  // The flag is what selects init. A master without it joins instead, as the second test shows.
  n.BootstrapNode = true;
  const std::map<std::string, std::string> certs = {{"/etc/kubernetes/pki/ca.key", "K"}};
  // A falsy error means success. Certificates are passed here but never written on a bootstrap
  // node.
  ASSERT_FALSE(n.BootstrapWithKubeadm({}, &certs, "kind: InitConfiguration\n"));
  EXPECT_EQ(host->writeOrder, std::vector<std::string>{"/root/kubeadmconfig.yaml"});  // certificates ignored
  // The config is written with owner-only permissions and as root, the same as the certificate
  // keys.
  EXPECT_EQ(host->files["/root/kubeadmconfig.yaml"].mode, 0600u);
  EXPECT_TRUE(host->files["/root/kubeadmconfig.yaml"].asRoot);
  std::vector<std::string> want = {"sudo systemctl daemon-reload", "sudo systemctl enable kubelet", kPull,
                                   "sudo /usr/bin/kubeadm init --config /root/kubeadmconfig.yaml"};
  EXPECT_EQ(host->commands, want);
}

TEST(BootstrapWithKubeadm, WorkerAndJoiningMaster) {
  auto worker = std::make_shared<FakeHost>();
  ClusterNode w(NodeTypeWorker, NodeStateNotInCluster, worker);
  // An empty map rather than nullptr: Refusals shows that a null map on a non-bootstrap node is
  // refused with the certificates error.
  const std::map<std::string, std::string> none;
  ASSERT_FALSE(w.BootstrapWithKubeadm({}, &none, "kind: JoinConfiguration\n"));
  EXPECT_EQ(worker->writeOrder, std::vector<std::string>{"/root/kubeadmconfig.yaml"});
  EXPECT_EQ(worker->commands.back(), "sudo /usr/bin/kubeadm join --config /root/kubeadmconfig.yaml");

  auto master = std::make_shared<FakeHost>();
  ClusterNode m(NodeTypeMaster, NodeStateNotInCluster, master);
  const std::map<std::string, std::string> certs = {{"/etc/kubernetes/pki/ca.crt", "CA"},
                                                    {"/etc/kubernetes/pki/ca.key", "CAKEY"},
                                                    {"/etc/kubernetes/pki/sa.pub", "SAPUB"},
                                                    {"/etc/kubernetes/pki/etcd/ca.key", "ETCDKEY"}};
  ASSERT_FALSE(m.BootstrapWithKubeadm({}, &certs, "kind: JoinConfiguration\n"));
  // Five writes: the four certificates plus /root/kubeadmconfig.yaml.
  ASSERT_EQ(master->writeOrder.size(), 5u);
  for (const auto& [path, content] : certs) {
    EXPECT_EQ(master->files[path].content, content);
    // Files ending in .key get 0600. Any other file, such as ca.crt or sa.pub, gets 0644.
    EXPECT_EQ(master->files[path].mode, util::HasSuffix(path, ".key") ? 0600u : 0644u) << path;
  }
  EXPECT_EQ(master->commands, (std::vector<std::string>{kUnitCommands[0], kUnitCommands[1], kUnitCommands[2], kPull,
                                                        "sudo /usr/bin/kubeadm join --config /root/kubeadmconfig.yaml"}));
}

TEST(BootstrapWithKubeadm, Refusals) {
  auto host = std::make_shared<FakeHost>();
  ClusterNode n(NodeTypeMaster, NodeStateNotInCluster, host);
  // The empty-config check comes first, so it wins even though the certificate map is also null.
  EXPECT_EQ(n.BootstrapWithKubeadm({}, nullptr, "").message(), "пустой файл конфигурации");
  // A non-bootstrap node with a null certificate map is refused before any write.
  EXPECT_EQ(n.BootstrapWithKubeadm({}, nullptr, "kind: JoinConfiguration").message(), "некорректные сертификаты");
  n.BootstrapNode = true;
  // A bootstrap node's config must mention InitConfiguration. The bare word used below is enough
  // to pass this check.
  EXPECT_EQ(n.BootstrapWithKubeadm({}, nullptr, "kind: JoinConfiguration").message(),
            "некорректная конфигурация: отсутствует блок InitConfiguration");
  // None of the refusals above wrote a file or ran a command.
  EXPECT_TRUE(host->files.empty());
  EXPECT_TRUE(host->commands.empty());
  // From here every write fails. The error names the config path and ends with the host's own
  // message.
  host->FailWrites("no space");
  EXPECT_EQ(n.BootstrapWithKubeadm({}, nullptr, "InitConfiguration").message(),
            "ошибка записи файла конфигурации по пути /root/kubeadmconfig.yaml: no space");
}

TEST(BootstrapWithKubeadm, FailedCertificateWriteStopsBeforeKubeadm) {
  auto host = std::make_shared<FakeHost>();
  host->FailWriteOf("/etc/kubernetes/pki/sa.key", "no space");
  host->FailWriteOf("/etc/kubernetes/pki/sa.pub", "read-only");
  ClusterNode m(NodeTypeMaster, NodeStateNotInCluster, host);
  const std::map<std::string, std::string> certs = {{"/etc/kubernetes/pki/ca.crt", "CA"},
                                                    {"/etc/kubernetes/pki/sa.pub", "SAPUB"},
                                                    {"/etc/kubernetes/pki/sa.key", "SAKEY"}};
  // The first failing file in the map's order is named, whichever write ended first.
  EXPECT_EQ(m.BootstrapWithKubeadm({}, &certs, "kind: JoinConfiguration\n").message(),
            "ошибка записи файла конфигурации по пути /etc/kubernetes/pki/sa.key: no space");
  // The failed certificate write stops the call before even the systemctl steps.
  EXPECT_TRUE(host->commands.empty());
}

TEST(BootstrapWithKubeadm, KubeadmFailures) {
  // pull and run are the scripted replies for the image pull and for kubeadm init; an empty Reply
  // is a success with no output. error is the expected message, where "" means success; ranInit
  // says whether init was issued.
  struct Case {
    Reply pull, run;
    const char* error;
    bool ranInit;
  } cases[] = {
      {{"", "exit status 1"}, {}, "ошибка подключения к registry: exit status 1", false},
      {{"failed to pull image: error 404", ""}, {}, "ошибка подключения к registry: ошибка добавления узла в кластер: failed to pull image: error 404", false},
      {{}, {"", "exit status 1"}, "ошибка выполнения команды добавления узла в кластер: exit status 1", true},
      {{}, {"[WARNING] ignoring error in preflight\nok", ""}, "ошибка добавления узла в кластер: [WARNING] ignoring error in preflight\nok", true},
      {{}, {"Your Kubernetes control-plane has initialized successfully!", ""}, "", true},
  };
  // A pull that exits 1 stops before init. A pull whose output mentions an error also stops, and
  // its message nests the join error inside the registry one. An init that exits non-zero fails.
  // Init output with a lowercase "error" fails even inside a warning line. Only the success text
  // passes.
  for (const auto& c : cases) {
    auto host = std::make_shared<FakeHost>();
    // Replies are registered under the command's leading words; init is registered without its
    // --config suffix and still matches the full command.
    host->On(kPull, c.pull);
    host->On("sudo /usr/bin/kubeadm init", c.run);
    ClusterNode n(NodeTypeMaster, NodeStateNotInCluster, host);
    n.BootstrapNode = true;
    // A null certificate map is accepted on a bootstrap node.
    EXPECT_EQ(n.BootstrapWithKubeadm({}, nullptr, "InitConfiguration").message(), c.error);
    EXPECT_EQ(host->Count("sudo /usr/bin/kubeadm init"), c.ranInit ? 1 : 0) << c.error;
  }
  // Text whose only mention is a capitalised "Error" is not reported as a failure.
  EXPECT_FALSE(checkErrorsInResults("all good, Error with capital E is fine here"));
}

}  // namespace
}  // namespace nodeconfig
