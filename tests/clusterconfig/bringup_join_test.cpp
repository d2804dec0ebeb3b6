// Join credentials, the certificate files of the bootstrap node, and the joins.
#include <algorithm>
#include <chrono>
#include <set>

#include "clusterconfig/bringup_fixture.h"

namespace {

using bringuptest::BringupTest;
using namespace std::chrono_literals;

const std::string kToken = "abcdef.0123456789abcdef";
// The fixed token and digest the scripted bootstrap host prints. Later checks look for them in
// written files and make sure the token is absent from the log.
const std::string kDigest = "5d1f0b1c0d9a0e6a8f6b3a1d2c4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f6a";
const char* kJoin = "sudo /usr/bin/kubeadm join --config /root/kubeadmconfig.yaml";

class JoinTest : public BringupTest {
 protected:
  void Credentials(std::chrono::milliseconds slow = 0ms) {
    // The bootstrap master is scripted for both credential commands and holds each cert file,
    // whose content names its path. slow delays both commands.
    auto& boot = *masterHosts[0];
    boot.On(clusterconfig::TokenCreateCommand, {kToken + "\n", ""});
    boot.On(clusterconfig::CACertHashCommand, {"SHA2-256(stdin)= " + kDigest + "\n", ""});
    boot.Delay(clusterconfig::TokenCreateCommand, slow);
    boot.Delay(clusterconfig::CACertHashCommand, slow);
    for (const char* path : clusterconfig::ClusterCertFiles) boot.PutFile(path, std::string("content of ") + path);
  }
};

TEST_F(JoinTest, HashForms) {
  // Each case pairs raw hash output with the hash that is expected to be recorded.
  struct Case {
    std::string output;
    std::string hash;
  } cases[] = {
      {"SHA2-256(stdin)= " + kDigest + "\n", "sha256:" + kDigest},
      {"(stdin)= " + kDigest + "\n", "sha256:" + kDigest},
      {"(stdin)= " + kDigest, "sha256:" + kDigest},
      {"(stdin)= " + kDigest + "\n\n", "sha256:" + kDigest + "\n"},  // one line feed only
      {"warning (stdin)= x\nSHA2-256(stdin)= " + kDigest + "\n", "sha256:" + kDigest},
  };
  for (const auto& tc : cases) {
    // Build resets c for each case, so no token or hash from the previous case is reused.
    Build(1, 0);
    masterHosts[0]->On(clusterconfig::TokenCreateCommand, {kToken + "\n", ""});
    masterHosts[0]->On(clusterconfig::CACertHashCommand, {tc.output, ""});
    ASSERT_FALSE(clusterconfig::UpdateClusterBootstrapTokens(c)) << tc.output;
    EXPECT_EQ(c.kubeCertificateHash, tc.hash) << tc.output;
    ASSERT_TRUE(c.Join.Discovery.BootstrapToken.has_value());
    EXPECT_EQ(c.Join.Discovery.BootstrapToken->CACertHashes, std::vector<std::string>{tc.hash});
  }
}

TEST_F(JoinTest, TokenAndHashMadeOnceRecordRebuiltEachTime) {
  Build(1, 0);
  Credentials();
  ASSERT_FALSE(clusterconfig::UpdateClusterBootstrapTokens(c));
  EXPECT_EQ(c.bootsrapToken, kToken);
  const auto& d = *c.Join.Discovery.BootstrapToken;
  EXPECT_EQ(d.Token, kToken);
  EXPECT_EQ(d.APIServerEndpoint, "10.0.0.100:6443");
  EXPECT_EQ(d.CACertHashes, std::vector<std::string>{"sha256:" + kDigest});
  // The raw output is logged at debug level, which Build turns on by default.
  EXPECT_NE(log.Text().find("raw cert hash\t{\"output\": \"SHA2-256(stdin)= " + kDigest + "\\n\"}"), std::string::npos);

  // A new endpoint and a stray extra hash check that the discovery record is rebuilt on each call.
  // The token and hash are not made again: two commands in total, one of each.
  c.ClusterConfig.ControlPlaneEndpoint = "10.0.0.200:6443";
  c.Join.Discovery.BootstrapToken->CACertHashes.push_back("sha256:stale");
  ASSERT_FALSE(clusterconfig::UpdateClusterBootstrapTokens(c));
  EXPECT_EQ(masterHosts[0]->Commands().size(), 2u);
  EXPECT_EQ(c.Join.Discovery.BootstrapToken->APIServerEndpoint, "10.0.0.200:6443");
  EXPECT_EQ(c.Join.Discovery.BootstrapToken->CACertHashes, std::vector<std::string>{"sha256:" + kDigest});
}

TEST_F(JoinTest, FailedCommandsLeaveNothingBehindAndAreRetried) {
  Build(1, 0);
  auto& boot = *masterHosts[0];
  boot.OnEach(clusterconfig::TokenCreateCommand, {{"", "exit status 1"}, {kToken + "\n", ""}});
  // A CA that cannot be read: the pipeline still prints a digest, that of no input.
  boot.OnEach(clusterconfig::CACertHashCommand,
              {
              {"", "exit status 2"},
              {"SHA2-256(stdin)= e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n", ""},
              {"SHA2-256(stdin)= " + kDigest + "\n", ""}});

  // The first call fails on the token. The second has a stored token, and the hash command errors.
  // The third leaves the token alone, and the empty-input digest is refused and not stored. The
  // fourth stores the digest. That gives 2 token runs and 3 hash runs.
  util::Error err = clusterconfig::UpdateClusterBootstrapTokens(c);
  EXPECT_EQ(err.message(), "ошибка создания токена для добавления узлов в кластер:exit status 1");
  EXPECT_TRUE(c.bootsrapToken.empty());

  err = clusterconfig::UpdateClusterBootstrapTokens(c);
  EXPECT_EQ(err.message(), "ошибка получения хэша сертификата кластера:exit status 2");
  EXPECT_EQ(c.bootsrapToken, kToken);
  EXPECT_TRUE(c.kubeCertificateHash.empty());

  err = clusterconfig::UpdateClusterBootstrapTokens(c);
  EXPECT_EQ(err.message(), "ошибка получения хэша сертификата кластера:открытый ключ сертификата кластера не прочитан");
  EXPECT_TRUE(c.kubeCertificateHash.empty());

  EXPECT_FALSE(clusterconfig::UpdateClusterBootstrapTokens(c));
  EXPECT_EQ(c.kubeCertificateHash, "sha256:" + kDigest);
  EXPECT_EQ(boot.Count(clusterconfig::TokenCreateCommand), 2);
  EXPECT_EQ(boot.Count(clusterconfig::CACertHashCommand), 3);

  // Without a bootstrap node, no credentials can be made.
  c.MasterNodes[0].BootstrapNode = false;
  EXPECT_EQ(clusterconfig::UpdateClusterBootstrapTokens(c).message(),
            "ошибка получения конфигурации первичного узла кластера");
}

TEST_F(JoinTest, CertificatesReadOnceFirstFailureInListOrderNotCached) {
  Build(1, 0);
  Credentials();
  // Two reads fail, and only sa.key is reported. The test's name ties that choice to the order of
  // ClusterCertFiles.
  masterHosts[0]->FailRead("/etc/kubernetes/pki/etcd/ca.key", "no such file");
  masterHosts[0]->FailRead("/etc/kubernetes/pki/sa.key", "permission denied");
  auto failed = clusterconfig::GetClusterCerts(c);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(),
            "ошибка чтения файла /etc/kubernetes/pki/sa.key на узле m1 кластера: permission denied");
  // A failure caches nothing, so the next call reads every file again.
  EXPECT_TRUE(c.certFiles.empty());

  // The same files on a host that reads them all.
  auto again = std::make_shared<bringuptest::SharedHost>("10.0.0.11");
  for (const char* path : clusterconfig::ClusterCertFiles) again->PutFile(path, std::string("content of ") + path);
  // Replacing the executor gives a host with a fresh read log.
  c.MasterNodes[0].SetExecutor(again);
  auto certs = clusterconfig::GetClusterCerts(c);
  ASSERT_TRUE(certs.ok()) << certs.error().message();
  auto reads = again->Reads();  // each file once
  // Reads are sorted before comparing, since the test does not fix their order.
  std::sort(reads.begin(), reads.end());
  std::vector<std::string> want(clusterconfig::ClusterCertFiles.begin(), clusterconfig::ClusterCertFiles.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(reads, want);
  ASSERT_EQ(certs->size(), 8u);
  for (const char* path : clusterconfig::ClusterCertFiles) EXPECT_EQ(certs->at(path), std::string("content of ") + path);

  auto cached = clusterconfig::GetClusterCerts(c);
  ASSERT_TRUE(cached.ok());
  EXPECT_EQ(*cached, *certs);
  // The third call returns the cached map, so the read count stays at the eight reads of the
  // second call.
  EXPECT_EQ(again->Reads().size(), 8u);

  // A fresh config has no bootstrap node.
  clusterconfig::Cluster none = clusterconfig::NewClusterConfig();
  EXPECT_EQ(clusterconfig::GetClusterCerts(none).error().message(),
            "ошибка получения конфигурации первичного узла кластера");
}

TEST_F(JoinTest, ThreeMastersTwoWorkersJoinAtOnceWithOneTokenAndOneHash) {
  Build(3, 2);
  Credentials(100ms);
  // Each credential command takes 100ms, and each join on the four joining hosts takes 600ms.
  for (size_t i = 1; i < AllHosts().size(); ++i) AllHosts()[i]->Delay(kJoin, 600ms);

  auto start = std::chrono::steady_clock::now();
  util::Error err = clusterconfig::JoinNodes(c);
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(err) << err.message();

  auto& boot = *masterHosts[0];
  EXPECT_EQ(boot.Count(clusterconfig::TokenCreateCommand), 1);
  EXPECT_EQ(boot.Count(clusterconfig::CACertHashCommand), 1);
  // The prefix covers both kubeadm join and kubeadm init.
  EXPECT_EQ(boot.Count("sudo /usr/bin/kubeadm"), 0) << "the bootstrap node does not join";
  // Each of the eight cert files is read once, even with two joining masters.
  EXPECT_EQ(boot.Reads().size(), 8u);
  // Four joins of 600 ms each plus the credentials, one after the other, would take
  // 2.5 s; at once they take 0.7 s, with room left for a loaded sanitizer build.
  EXPECT_LT(elapsed, 1800ms);

  for (size_t i = 1; i < AllHosts().size(); ++i) {
    auto& h = *AllHosts()[i];
    // In AllHosts order, indices 1 and 2 are m2 and m3, and 3 and 4 are w1 and w2.
    const bool master = i < 3;
    EXPECT_EQ(h.Count(kJoin), 1) << h.GetManagementAddr();
    auto files = h.Files();
    ASSERT_EQ(files.count("/root/kubeadmconfig.yaml"), 1u);
    const std::string& file = files["/root/kubeadmconfig.yaml"].content;
    EXPECT_NE(file.find("token: " + kToken), std::string::npos) << file;
    EXPECT_NE(file.find("- sha256:" + kDigest), std::string::npos) << file;
    // advertiseAddress, set to the host's own address, appears only in master configs.
    EXPECT_EQ(file.find("advertiseAddress: " + h.GetManagementAddr()) != std::string::npos, master) << file;
    // A master gets its config plus the eight cert files, nine in all. A worker gets only the
    // config.
    EXPECT_EQ(files.size(), master ? 9u : 1u) << h.GetManagementAddr();
    if (master) {
      for (const char* path : clusterconfig::ClusterCertFiles) {
        EXPECT_EQ(files[path].content, std::string("content of ") + path);
        // .key files are written with mode 0600, and every other cert file with 0644.
        EXPECT_EQ(files[path].mode, std::string(path).ends_with(".key") ? 0600u : 0644u) << path;
      }
      // On a joining master, the config file is written before any certificate.
      EXPECT_EQ(h.Written().front(), "/root/kubeadmconfig.yaml");
    }
  }
  EXPECT_EQ(c.Join.Discovery.BootstrapToken->CACertHashes.size(), 1u) << "node copies stay out of the shared record";
  EXPECT_FALSE(c.Join.ControlPlane.has_value());

  EXPECT_EQ(log.Lines().front(), "Добавление узлов в кластер");
  std::vector<std::string> results;
  for (const auto& l : log.Lines())
    if (l.size() > 30 && (l[0] == 'm' || l[0] == 'w')) results.push_back(l);
  EXPECT_EQ(Sorted(results), Sorted({std::string("m2") + std::string(28, ' ') + "успешно   ",
                                     std::string("m3") + std::string(28, ' ') + "успешно   ",
                                     std::string("w1") + std::string(28, ' ') + "успешно   ",
                                     std::string("w2") + std::string(28, ' ') + "успешно   "}));
  // The logged files carry everything but the join token.
  auto logged = LinesStartingWith("join-конфигурация узла: \t");
  ASSERT_EQ(logged.size(), 4u);
  std::set<std::string> hosts;
  for (const auto& l : logged) {
    EXPECT_NE(l.find("sha256:" + kDigest), std::string::npos) << l;
    EXPECT_NE(l.find("apiServerEndpoint: 10.0.0.100:6443"), std::string::npos) << l;
    EXPECT_NE(l.find("kind: JoinConfiguration"), std::string::npos) << l;
    // Each logged line begins with a node-specific prefix up to the config field. Four distinct
    // prefixes mean one line per joining node.
    hosts.insert(l.substr(0, l.find(", \"config\"")));
  }
  EXPECT_EQ(hosts.size(), 4u);
  EXPECT_EQ(log.Text().find(kToken), std::string::npos);
  // Even the token's part after the dot must be missing from the log.
  EXPECT_EQ(log.Text().find("0123456789abcdef"), std::string::npos);
}

TEST_F(JoinTest, OneMasterReadsCertificatesAndStartsNoTask) {
  Build(1, 0);
  Credentials();
  ASSERT_FALSE(clusterconfig::JoinNodes(c));
  // One master has nobody to join, yet the eight certificates are still read and no command runs.
  EXPECT_EQ(masterHosts[0]->Reads().size(), 8u);
  EXPECT_TRUE(masterHosts[0]->Commands().empty());
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Добавление узлов в кластер"}));
}

TEST_F(JoinTest, FailuresOfSomeNodesAreCollected) {
  Build(2, 2);
  Credentials();
  workerHosts[0]->On(kJoin, {"", "exit status 1"});
  masterHosts[1]->On(kJoin, {"[preflight] error execution phase\n", ""});
  util::Error err = clusterconfig::JoinNodes(c);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("ошибка добавления узлов в кластер: 2 errors occurred:\n\t* ", 0), 0u) << err.message();
  std::set<std::string> members;
  // The errors come from concurrent tasks, so their order is not fixed and they are compared as a
  // set.
  for (const auto& m : err.cause().members()) members.insert(m.message());
  EXPECT_EQ(members,
            (std::set<std::string>{
                "ошибка добавления master-узла w1 в кластер:ошибка выполнения команды добавления узла в кластер: "
                "exit status 1",
                "ошибка добавления master-узла m2 в кластер:ошибка добавления узла в кластер: [preflight] error "
                "execution phase\n",
            }));
  // w2 still joins while the other two nodes fail.
  EXPECT_EQ(workerHosts[1]->Count(kJoin), 1);
  EXPECT_EQ(LinesStartingWith("w1 ").size(), 1u);
  EXPECT_NE(LinesStartingWith("w1 ")[0].find("ошибка"), std::string::npos);
}

TEST_F(JoinTest, CredentialFailureFailsEveryJoinWithoutKubeadm) {
  Build(1, 2);
  Credentials();
  // This overrides the token reply set by Credentials. Each joining node's task then reports the
  // failure, two members for the two workers.
  masterHosts[0]->On(clusterconfig::TokenCreateCommand, {"", "exit status 1"});
  util::Error err = clusterconfig::JoinNodes(c);
  ASSERT_TRUE(err);
  ASSERT_EQ(err.cause().members().size(), 2u);
  EXPECT_EQ(err.cause().members()[0].message(),
            "ошибка генерации конфигурации кластера: ошибка получения токена подключения к кластеру: ошибка создания "
            "токена для добавления узлов в кластер:exit status 1");
  EXPECT_EQ(workerHosts[0]->Commands().size() + workerHosts[1]->Commands().size(), 0u);
}

TEST_F(JoinTest, CertificateFailureStartsNoTask) {
  Build(2, 1);
  Credentials();
  // The certificate read fails before any task starts and before the token commands run, so no
  // host, the bootstrap host included, runs a command or is written to.
  masterHosts[0]->FailRead("/etc/kubernetes/pki/front-proxy-ca.key", "gone");
  util::Error err = clusterconfig::JoinNodes(c);
  EXPECT_EQ(err.message(),
            "ошибка получения сертификатов кластера: ошибка чтения файла /etc/kubernetes/pki/front-proxy-ca.key на "
            "узле m1 кластера: gone");
  EXPECT_EQ(CommandsOnAllHosts(), 0);
}

TEST_F(JoinTest, DryRunDoesNothing) {
  Build(3, 2);
  Credentials();
  c.DryRun = true;
  EXPECT_FALSE(clusterconfig::JoinNodes(c));
  EXPECT_EQ(CommandsOnAllHosts(), 0);
  // A dry run reads no certificates and logs nothing at all.
  EXPECT_TRUE(masterHosts[0]->Reads().empty());
  EXPECT_TRUE(log.Text().empty());
}

}  // namespace
