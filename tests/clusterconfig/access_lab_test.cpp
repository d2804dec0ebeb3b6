// The administrator's kubeconfig made on a lab node (kubeadm and kubectl stand-ins)
// and the cluster client built from it against the in-memory API server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "clusterconfig/access.h"
#include "lab/fakeapi/fake_api_server.h"
#include "lab/lab.h"

namespace {

namespace fs = std::filesystem;

class NoSleep : public k8s::Sleeper {
 public:
  // Returns at once, so polling set up through ClientPolling never waits.
  bool Sleep(const util::Context&, std::chrono::milliseconds) override { return true; }
};

void WriteNodeFile(const testlab::Node& n, const std::string& nodePath, const std::string& data) {
  std::string p = n.HostPath(nodePath);
  // An empty HostPath means the node path has no local place. ASSERT here leaves only this helper,
  // not the calling test.
  ASSERT_FALSE(p.empty()) << nodePath;
  fs::create_directories(fs::path(p).parent_path());
  // The temporary stream is flushed and closed at the end of the statement.
  std::ofstream(p) << data;
}

// One bootstrap master on the lab's first node, reached by its address, sudo user and key. workDir
// is where the admin kubeconfig is kept between runs.
clusterconfig::Cluster LabCluster(const testlab::Lab& lab, const std::string& workDir) {
  auto c = clusterconfig::NewClusterConfig();
  c.workDir = workDir;
  nodeconfig::ClusterNode master(nodeconfig::NodeTypeMaster, nodeconfig::NodeStateReady,
                                 clusterconfig::NewRemoteHost(lab.node(0).addr, testlab::Lab::kSudoUser,
                                                              lab.Ed25519Key()));
  master.BootstrapNode = true;
  c.MasterNodes.push_back(master);
  return c;
}

TEST(AccessLab, AdminKubeconfigMadeOnBootstrapNodeThenReused) {
  TESTLAB_REQUIRE(lab, 1);
  const testlab::Node& node = lab->node(0);
  auto server = fakeapi::FakeApiServer::Start();
  ASSERT_TRUE(server.ok()) << server.error().message();
  auto kubeconfig = (*server)->UserKubeconfig("ordan");
  ASSERT_TRUE(kubeconfig.ok());
  // This user kubeconfig is what the stored clusteradmin.conf must equal after setup.
  WriteNodeFile(node, "/var/lib/ordlab/kubeadm/users/ordan.conf", *kubeconfig);
  WriteNodeFile(node, "/root/kubeadmconfig.yaml", "apiVersion: kubeadm.k8s.io/v1beta3\nkind: InitConfiguration\n");
  WriteNodeFile(node, "/etc/kubernetes/admin.conf", (*server)->AdminKubeconfig());
  // Drops recorded bindings left by earlier runs, so creating the binding succeeds.
  fs::remove_all(node.HostPath("/var/lib/ordlab/kubectl"));
  // Clearing here leaves only the calls this setup makes.
  node.ClearCalls();

  std::string workDir = (*server)->Dir() + "/work";
  fs::create_directories(workDir);
  NoSleep noSleep;
  clusterconfig::ClientPolling polling;
  polling.Sleeper = &noSleep;

  auto c = LabCluster(*lab, workDir);
  auto err = clusterconfig::SetupClusterClient(c, polling);
  ASSERT_FALSE(err) << err.message();
  std::string conf = workDir + "/clusteradmin.conf";
  EXPECT_EQ(testlab::ReadLocalFile(conf), *kubeconfig);
  struct stat st {};
  ASSERT_EQ(stat(conf.c_str(), &st), 0);
  // The stored kubeconfig is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto calls = node.Calls();
  // Exactly two commands run on the node: kubeadm to make the user kubeconfig, through the sudo
  // user, then kubectl to bind that user to cluster-admin with the admin kubeconfig.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].program, "kubeadm");
  EXPECT_EQ(calls[0].sudoUser, testlab::Lab::kSudoUser);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"kubeconfig", "user", "--client-name=ordan", "--config",
                                                     "/root/kubeadmconfig.yaml"}));
  EXPECT_EQ(calls[1].program, "kubectl");
  EXPECT_EQ(calls[1].args,
            (std::vector<std::string>{"create", "clusterrolebinding", "rb-cluster-admin-ordan",
                                      "--clusterrole=cluster-admin", "--user=ordan",
                                      "--kubeconfig=/etc/kubernetes/admin.conf"}));
  EXPECT_EQ(testlab::ReadLocalFile(node.HostPath("/var/lib/ordlab/kubectl/clusterrolebindings/rb-cluster-admin-ordan")),
            "clusterrole=cluster-admin\nuser=ordan\n");
  // The kubectl stand-in only records the binding; the API server gets it from here.
  ASSERT_FALSE((*server)->BindClusterRole("ordan"));
  // Listing nodes shows that the client built from the stored file works once the binding exists.
  auto nodes = c.remoteCtrlClient->Nodes().List(util::Context());
  EXPECT_TRUE(nodes.ok()) << nodes.error().message();

  // A later run with the same work directory runs nothing on the node.
  node.ClearCalls();
  auto later = LabCluster(*lab, workDir);
  ASSERT_FALSE(clusterconfig::SetupClusterClient(later, polling));
  // With clusteradmin.conf present, setup builds the client from it without touching the node.
  EXPECT_TRUE(node.Calls().empty());
  EXPECT_TRUE(later.remoteCtrlClient);

  // Without the file the binding is made again, which kubectl refuses: nothing is written.
  fs::remove(conf);
  auto again = LabCluster(*lab, workDir);
  err = clusterconfig::SetupClusterClient(again, polling);
  ASSERT_TRUE(err.failed());
  // The error names the role and user and carries kubectl's "already exists" text.
  EXPECT_NE(err.message().find("ошибка создания Cluster role binding на роль cluster-admin для пользователя ordan: "),
            std::string::npos)
      << err.message();
  EXPECT_NE(err.message().find("already exists"), std::string::npos) << err.message();
  // A failed binding leaves no kubeconfig file and no client behind.
  EXPECT_FALSE(fs::exists(conf));
  EXPECT_FALSE(again.remoteCtrlClient);
}

}  // namespace
