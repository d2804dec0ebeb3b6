// Node preparation through the node agent, one task per node.
#include <chrono>
#include <set>

#include "clusterconfig/bringup_fixture.h"

namespace {

using bringuptest::BringupTest;
using namespace std::chrono_literals;

// A host name padded to 30 characters, then the outcome padded to 10 (counted in characters).
std::string Line(const std::string& host, const std::string& outcome, size_t outcomeChars) {
  // Builds the expected console row for one node. The host is padded by its byte size, which
  // equals its width only for ASCII names, while the outcome's width is passed in because the
  // Cyrillic outcomes take more bytes than characters. host must be at most 30 bytes and
  // outcomeChars at most 10. Example: Line("m1", kOk, 7) gives "m1", 28 spaces, the outcome, then
  // 3 spaces.
  return host + std::string(30 - host.size(), ' ') + outcome + std::string(10 - outcomeChars, ' ');
}
// The character counts noted here are the values the tests pass as outcomeChars to Line.
const std::string kOk = "успешно";   // 7 characters
const std::string kFail = "ошибка";  // 6 characters

// Polling settings whose sleep returns at once with no error, so status polling in these tests
// never waits in real time; the 1 ms interval is only what gets handed to that sleep.
nodeconfig::StatusPolling NoWait() {
  nodeconfig::StatusPolling p;
  p.Interval = 1ms;
  p.Sleep = [](const util::Context&, std::chrono::milliseconds) { return util::Error(); };
  return p;
}

class PrepareNodesTest : public BringupTest {
 protected:
  // Makes every host answer the status query with a synched state, so each node succeeds unless a
  // test registers another reply afterwards, as the first test does for one worker.
  void Synched() {
    for (auto& h : AllHosts()) h->On("sudo ordd node status", {"synched\n", ""});
  }
};

// Build(3, 2) gives masters m1..m3 and workers w1..w2. Here m2 fails its setup command and w2
// finishes setup but reports a failed sync. Both failures must come back in one aggregate error
// while the other three nodes are still prepared.
TEST_F(PrepareNodesTest, TwoOfFiveFailAllReportedOthersPrepared) {
  Build(3, 2);
  Synched();
  masterHosts[1]->On("sudo ordd setup", {"", "exit status 1"});
  workerHosts[1]->On("sudo ordd node status", {"syncFailed\n", ""});

  util::Error err = clusterconfig::PrepareNodes(c, NoWait());
  ASSERT_TRUE(err);
  ASSERT_EQ(err.cause().members().size(), 2u) << err.message();
  // rfind with position 0 can only match at the start, so this checks the message prefix; member
  // order is not fixed, which is why the members are compared as a set.
  EXPECT_EQ(err.message().rfind("ошибка подготовки узлов 2 errors occurred:\n\t* ", 0), 0u) << err.message();
  std::set<std::string> members;
  for (const auto& m : err.cause().members()) members.insert(m.message());
  EXPECT_EQ(members, (std::set<std::string>{
                         "ошибка настройки узла 10.0.0.12: ошибка выполнения комманды sudo ordd setup: exit status 1",
                         "ошибка настройки узла 10.0.0.22: ошибка подготовки узла. Детали в логах ordand на узле",
                     }));

  for (auto* h : {masterHosts[0].get(), masterHosts[2].get(), workerHosts[0].get()}) {
    auto files = h->Files();
    // Each prepared node received the node item as a file readable and writable only by its owner
    // (mode 0600).
    ASSERT_EQ(files.count("/etc/ordd/nci.json"), 1u) << h->GetManagementAddr();
    EXPECT_EQ(files["/etc/ordd/nci.json"].mode, 0600u);
    // One status query is enough because the first answer is already synched.
    EXPECT_EQ(h->Count("sudo ordd node status"), 1) << h->GetManagementAddr();
  }
  // A node whose setup command fails is never polled for status.
  EXPECT_EQ(masterHosts[1]->Count("sudo ordd node status"), 0);

  EXPECT_EQ(log.Lines().front(), "Настройка узлов");
  std::vector<std::string> results;
  for (const auto& l : log.Lines())
    if (l.size() > 1 && (l[0] == 'm' || l[0] == 'w')) results.push_back(l);
  EXPECT_EQ(Sorted(results), Sorted({Line("m1", kOk, 7), Line("m2", kFail, 6), Line("m3", kOk, 7),
                                     Line("w1", kOk, 7), Line("w2", kFail, 6)}));
  auto failures = LinesStartingWith("ошибка настройки узла\t");
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(Sorted(failures),
            Sorted({"ошибка настройки узла\t{\"node\": \"10.0.0.12\", \"error\": \"ошибка выполнения комманды sudo ordd setup: exit status 1\"}",
                    "ошибка настройки узла\t{\"node\": \"10.0.0.22\", \"error\": \"ошибка подготовки узла. Детали в "
                    "логах ordand на узле\"}"}));
  EXPECT_EQ(LinesStartingWith("конфигурация узла\t").size(), 3u);
}

TEST_F(PrepareNodesTest, NodesAlreadyInClusterAreSkipped) {
  Build(2, 1);
  // With every node already ready, no task is started: no command reaches any host and only the
  // header line is logged.
  for (auto& n : c.MasterNodes) n.State = nodeconfig::NodeStateReady;
  c.WorkerNodes[0].State = nodeconfig::NodeStateReady;
  EXPECT_FALSE(clusterconfig::PrepareNodes(c, NoWait()));
  EXPECT_EQ(CommandsOnAllHosts(), 0);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Настройка узлов"}));

  // Only the nodes not in the cluster get a task.
  c.WorkerNodes[0].State = nodeconfig::NodeStateNotInCluster;
  // This status reply has no trailing newline, and the run is still expected to succeed.
  workerHosts[0]->On("sudo ordd node status", {"synched", ""});
  EXPECT_FALSE(clusterconfig::PrepareNodes(c, NoWait()));
  EXPECT_EQ(masterHosts[0]->Commands().size() + masterHosts[1]->Commands().size(), 0u);
  EXPECT_EQ(workerHosts[0]->Count("sudo ordd setup"), 1);
}

TEST_F(PrepareNodesTest, DryRunDoesNothing) {
  Build(3, 2);
  // Unlike the all-ready case, a dry run logs nothing at all, not even the header.
  c.DryRun = true;
  EXPECT_FALSE(clusterconfig::PrepareNodes(c, NoWait()));
  EXPECT_EQ(CommandsOnAllHosts(), 0);
  EXPECT_TRUE(log.Text().empty()) << log.Text();
}

// The node gets the item with the secrets-encryption key; the console never shows the key.
TEST_F(PrepareNodesTest, DebugLogOfTheItemLeavesOutTheEncryptionKey) {
  const std::string key = "S2V5Rm9yVGhlU2VjcmV0c0VuY3J5cHRpb24xMjM0NTY=";
  Build(2, 1);
  Synched();
  // With Secure set, the master's item carries the encryption configuration. The checks below show
  // the key reaches the master's file but neither the worker's file nor any log text.
  c.Secure = true;
  c.EncryptionConfiguration = key;

  ASSERT_FALSE(clusterconfig::PrepareNodes(c, NoWait()));
  auto sent = masterHosts[0]->Files()["/etc/ordd/nci.json"].content;
  EXPECT_NE(sent.find(key), std::string::npos) << "the master needs the key";
  auto worker = workerHosts[0]->Files()["/etc/ordd/nci.json"].content;
  EXPECT_NE(worker.find("OrdanInit"), std::string::npos);
  EXPECT_EQ(worker.find(key), std::string::npos) << "a worker runs no API server";

  const std::string text = log.Text();
  EXPECT_EQ(text.find(key), std::string::npos) << text;
  // Checking the first 16 characters as well catches a log that shows the key only in part.
  EXPECT_EQ(text.find(key.substr(0, 16)), std::string::npos) << text;
  auto logged = LinesStartingWith("конфигурация узла\t");
  ASSERT_EQ(logged.size(), 3u);
  std::set<std::string> nodes;
  for (const auto& l : logged) {
    // The rest of the item is there: the encryption file itself (a master's), the other
    // files, the units.
    const bool master = l.find("\"node\": \"10.0.0.1") != std::string::npos;
    EXPECT_EQ(l.find("secrets_encryption.yaml") != std::string::npos, master) << l;
    EXPECT_NE(l.find("OrdanInit"), std::string::npos);
    EXPECT_NE(l.find("br_netfilter"), std::string::npos);
    // Keeping the text from the node field on and expecting three distinct values shows one entry
    // per node.
    nodes.insert(l.substr(l.find("\"node\": ")));
  }
  EXPECT_EQ(nodes.size(), 3u);
  // Leaving the key out of the log must not change the cluster's own copy.
  EXPECT_EQ(c.EncryptionConfiguration, key);
}

TEST_F(PrepareNodesTest, NodesArePreparedAtTheSameTime) {
  Build(3, 2, false);
  Synched();
  // Five nodes with a 300 ms setup each would take 1.5 s in turn, so the 1100 ms bound passes only
  // if the setups overlap.
  for (auto& h : AllHosts()) h->Delay("sudo ordd setup", 300ms);
  auto start = std::chrono::steady_clock::now();
  ASSERT_FALSE(clusterconfig::PrepareNodes(c, NoWait()));
  auto elapsed = std::chrono::steady_clock::now() - start;
  // One after the other would take 1.5 s.
  EXPECT_LT(elapsed, 1100ms);
  EXPECT_EQ(LinesStartingWith("конфигурация узла").size(), 0u) << "no debug entries without --debug";
}

// RunNodeTasks must hand each task its own copy of the node, turn a thrown exception into an error
// naming the copy's host name, and collect returned errors while ignoring successes.
TEST(RunNodeTasks, EachTaskWorksOnItsOwnCopy) {
  std::vector<nodeconfig::ClusterNode> nodes(4);
  for (size_t i = 0; i < nodes.size(); ++i) nodes[i].Hostname = "n" + std::to_string(i);
  // Tasks may run at the same time, so the set of seen addresses is guarded.
  std::mutex mu;
  std::set<const nodeconfig::ClusterNode*> seen;
  util::Error err = clusterconfig::bringup_detail::RunNodeTasks(nodes, [&](nodeconfig::ClusterNode& n) {
    {
      std::lock_guard<std::mutex> lock(mu);
      seen.insert(&n);
    }
    n.Hostname += "-changed";
    if (n.Hostname == "n2-changed") throw std::runtime_error("boom");
    return n.Hostname == "n1-changed" ? util::Error::New("n1 failed") : util::Error();
  });
  EXPECT_EQ(seen.size(), 4u);
  // No address a task saw belongs to the caller's vector, so every task worked on a copy.
  for (const auto* p : seen)
    for (const auto& orig : nodes) EXPECT_NE(p, &orig);
  for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(nodes[i].Hostname, "n" + std::to_string(i));
  ASSERT_TRUE(err);
  std::set<std::string> members;
  for (const auto& m : err.members()) members.insert(m.message());
  // The n2 message uses the host name after the task changed it, so that error is built from the
  // task's copy.
  EXPECT_EQ(members, (std::set<std::string>{"n1 failed", "ошибка выполнения задачи на узле n2-changed: boom"}));
  // An empty node list yields no error, and the task is not called.
  EXPECT_FALSE(clusterconfig::bringup_detail::RunNodeTasks({}, [](nodeconfig::ClusterNode&) {
    return util::Error::New("never");
  }));
}

}  // namespace
