/*
 * Tests the node inventory of a cluster: picking the bootstrap master, adding nodes through a host
 * factory, removing duplicates, syncing with the cluster's own node list, gathering and checking
 * node facts, validation, and TCP reachability. Nodes run on FakeHost objects that give canned
 * replies to commands and record the commands they were sent. The Recording factory logs the
 * address, user and key of each host it creates, so tests can see which hosts were made.
 * CheckNodes reads facts into the node lists, and DedupNodes then relies on those stored facts.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "clusterconfig/inventory.h"
#include "nodeconfig/fake_host.h"
#include "util/format.h"
#include "util/text.h"

namespace clusterconfig {
namespace {

using nodeconfig::ClusterNode;
using testing_nodes::FakeHost;
using Reply = FakeHost::Reply;

// The address is set from the same dotted string the fake host reports; callers reset it to model
// a node whose facts are unknown.
ClusterNode MasterAt(const std::string& reported) {
  ClusterNode n(nodeconfig::NodeTypeMaster, nodeconfig::NodeStateNotInCluster, std::make_shared<FakeHost>(reported));
  n.IPv4.Address = nodeconfig::IPv4Net::ParseDotted(reported);
  return n;
}

TEST(SelectBootstrapNode, MinimalLastOctet) {
  struct Case {
    std::vector<std::string> addrs;  // "" = facts unknown
    size_t want;
  } cases[] = {
      {{"10.0.0.12", "10.0.0.11", "10.0.0.13"}, 1},
      {{"10.0.1.5", "10.0.0.7"}, 0},
      {{"10.0.0.255", "10.0.1.255"}, 0},
      {{"", "10.0.0.9", "10.0.0.3"}, 2},
      {{"", "10.0.0.255"}, 0},
      {{"10.0.0.4", "10.0.1.4"}, 0},
      {{"10.0.0.200"}, 0},
  };
  for (const auto& c : cases) {
    Cluster cl;
    for (const auto& a : c.addrs) {
      ClusterNode n = MasterAt(a);
      if (a.empty()) n.IPv4.Address.reset();
      // Every node starts marked, so the check that exactly one ends marked shows that the earlier
      // marks were cleared.
      n.BootstrapNode = true;  // stale marks are cleared
      cl.MasterNodes.push_back(n);
    }
    ASSERT_FALSE(SelectBootstrapNode(cl));
    for (size_t i = 0; i < cl.MasterNodes.size(); ++i)
      EXPECT_EQ(cl.MasterNodes[i].BootstrapNode, i == c.want) << util::Join(c.addrs, ",") << " index " << i;
    ASSERT_NE(GetBootstrapNode(cl), nullptr);
    // The result points into MasterNodes itself, not at a copy.
    EXPECT_EQ(GetBootstrapNode(cl), &cl.MasterNodes[c.want]);
  }
  Cluster empty;
  // An empty master list gives an error, and there is then no bootstrap node to return.
  EXPECT_EQ(SelectBootstrapNode(empty).message(), "не найдено ни одного мастер-узла");
  EXPECT_EQ(GetBootstrapNode(empty), nullptr);
}

struct Made {
  std::string addr, user, key;
};

// The factory appends its arguments to *made and returns a FakeHost that reports the given address
// as its management address.
RemoteHostFactory Recording(std::vector<Made>* made) {
  return [made](const std::string& a, const std::string& u, const std::string& k) {
    made->push_back({a, u, k});
    return std::make_shared<FakeHost>(a);
  };
}

TEST(AddNodes, ListsAndHostAccess) {
  Cluster c = NewClusterConfig();
  std::FILE* log = std::tmpfile();
  c.InitLogger(true, false, log);
  c.SSHUser = "ordadmin";
  c.SSHPrivateKeyData = "KEY1";
  std::vector<Made> made;
  // The empty address creates no node: three entries give two masters.
  AddNodes(c, {"10.0.0.1", "", "10.0.0.2"}, nodeconfig::NodeTypeMaster, nodeconfig::NodeStateNotInCluster, Recording(&made));
  // The user is read from the cluster at each call, so the third host gets "other" while the first
  // two keep "ordadmin".
  c.SSHUser = "other";
  // Only the exact master type goes to MasterNodes; "Master" lands in WorkerNodes, keeping the
  // state it was given.
  AddNodes(c, {"10.0.0.3"}, "Master", nodeconfig::NodeStateReady, Recording(&made));  // not exactly "master"
  ASSERT_EQ(c.MasterNodes.size(), 2u);
  ASSERT_EQ(c.WorkerNodes.size(), 1u);
  EXPECT_EQ(c.MasterNodes[1].Exec()->GetManagementAddr(), "10.0.0.2");
  EXPECT_EQ(c.WorkerNodes[0].State, nodeconfig::NodeStateReady);
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[0].user, "ordadmin");
  EXPECT_EQ(made[0].key, "KEY1");
  EXPECT_EQ(made[2].user, "other");
  std::fflush(log);
  std::rewind(log);
  std::string text;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, log)) text.append(buf, n);
  std::fclose(log);
  EXPECT_NE(text.find("добавляю узел"), std::string::npos) << text;
  EXPECT_NE(text.find("10.0.0.3"), std::string::npos) << text;
}

TEST(DedupNodes, KeepsFirstOfSameAddress) {
  Cluster c;
  std::vector<Made> made;
  AddNodes(c, {"10.0.0.5", "10.0.0.5", "10.0.0.6"}, nodeconfig::NodeTypeWorker, nodeconfig::NodeStateNotInCluster,
           Recording(&made));
  AddNodes(c, {"10.0.0.1", "10.0.0.1"}, nodeconfig::NodeTypeMaster, nodeconfig::NodeStateNotInCluster, Recording(&made));
  for (auto* list : {&c.WorkerNodes, &c.MasterNodes})
    for (auto& n : *list) n.IPv4.Address = nodeconfig::IPv4Net::ParseDotted(n.Exec()->GetManagementAddr());
  c.WorkerNodes[1].Hostname = "second";
  DedupNodes(c, nodeconfig::NodeTypeWorker);
  ASSERT_EQ(c.WorkerNodes.size(), 2u);
  EXPECT_EQ(c.WorkerNodes[0].Hostname, "");
  EXPECT_EQ(c.WorkerNodes[1].Exec()->GetManagementAddr(), "10.0.0.6");
  EXPECT_EQ(c.MasterNodes.size(), 2u);  // untouched
  // The template type touches neither list.
  DedupNodes(c, nodeconfig::NodeTypeTemplate);
  EXPECT_EQ(c.MasterNodes.size(), 2u);
  DedupNodes(c, nodeconfig::NodeTypeMaster);
  EXPECT_EQ(c.MasterNodes.size(), 1u);
  // without facts nothing is a duplicate
  Cluster d;
  AddNodes(d, {"10.0.0.5", "10.0.0.5"}, nodeconfig::NodeTypeWorker, nodeconfig::NodeStateNotInCluster, Recording(&made));
  DedupNodes(d, nodeconfig::NodeTypeWorker);
  EXPECT_EQ(d.WorkerNodes.size(), 2u);
}

TEST(Inventory, QueriesAndClusterNodes) {
  Cluster c;
  std::vector<Made> made;
  AddNodes(c, {"10.0.0.1"}, nodeconfig::NodeTypeMaster, nodeconfig::NodeStateNotInCluster, Recording(&made));
  AddNodes(c, {"10.0.0.2", "10.0.0.3"}, nodeconfig::NodeTypeWorker, nodeconfig::NodeStateNotInCluster, Recording(&made));
  c.MasterNodes[0].Hostname = "m1";
  c.WorkerNodes[0].Hostname = "w1";
  // Each management address of a node that is not Ready is followed by a comma, masters first.
  EXPECT_EQ(GetNotReadyNodesForInventory(c), "10.0.0.1,10.0.0.2,10.0.0.3,");
  auto all = GetAllNodes(c);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].Hostname, "m1");

  const std::string cp = "node-role.kubernetes.io/control-plane";
  // A node is a master when it has the control-plane label, whatever its value. It is matched to
  // an existing entry or added using its first InternalIP, and its Hostname address becomes the
  // name.
  UpdateNodesState(c,
                   {
                       {"m1", {{cp, ""}}, {{"InternalIP", "10.0.0.1"}, {"Hostname", "m1"}}, true},
                       {"w1", {}, {{"Hostname", "w1"}}, true},
                       {"w9", {}, {{"Hostname", "w9"}}, true},                              // no InternalIP: skipped
                       {"m7", {{cp, "x"}}, {{"Hostname", "m7"}, {"InternalIP", "10.0.0.7"}}, true},  // added
                   },
                   Recording(&made));
  EXPECT_EQ(c.MasterNodes[0].State, nodeconfig::NodeStateReady);
  EXPECT_EQ(c.WorkerNodes[0].State, nodeconfig::NodeStateReady);
  EXPECT_EQ(c.WorkerNodes[1].State, nodeconfig::NodeStateNotInCluster);
  ASSERT_EQ(c.MasterNodes.size(), 2u);
  EXPECT_EQ(c.MasterNodes[1].Exec()->GetManagementAddr(), "10.0.0.7");
  EXPECT_EQ(c.MasterNodes[1].State, nodeconfig::NodeStateReady);
  EXPECT_EQ(c.MasterNodes[1].Hostname, "m7");  // the name the cluster knows it by
  EXPECT_EQ(c.WorkerNodes.size(), 2u);
  EXPECT_EQ(GetNotReadyNodesForInventory(c), "10.0.0.3,");
  c.WorkerNodes[1].State = nodeconfig::NodeStateReady;
  EXPECT_EQ(GetNotReadyNodesForInventory(c), ",");
}

// A Node of the cluster whose addresses are missing or empty never breaks the lists:
// it is not added, and the node added before it keeps its name.
TEST(UpdateOrAddNode, NodesWithoutUsableAddress) {
  // In these cases a node is skipped when its first InternalIP is missing or empty, even if a
  // later one holds an address; a missing Hostname address only leaves the name empty.
  const std::string cp = "node-role.kubernetes.io/control-plane";
  struct Case {
    const char* name;
    std::vector<KubeNode> nodes;
    std::vector<std::string> masters, workers;  // "address name" of each node after the update
  } cases[] = {
      {"empty InternalIP into an empty list", {{"w1", {}, {{"InternalIP", ""}, {"Hostname", "w1"}}, true}}, {}, {}},
      {"empty InternalIP after an added master",
       {{"m1", {{cp, ""}}, {{"InternalIP", "10.0.0.1"}, {"Hostname", "m1"}}, true},
        {"m2", {{cp, ""}}, {{"Hostname", "m2"}, {"InternalIP", ""}}, true}},
       {"10.0.0.1 m1"}, {}},
      {"the first InternalIP counts", {{"w2", {}, {{"InternalIP", ""}, {"InternalIP", "10.0.0.2"}}, true}}, {}, {}},
      {"no Hostname address",
       {{"w3", {}, {{"InternalIP", "10.0.0.3"}}, true}, {"w4", {}, {{"InternalIP", ""}}, true}}, {},
       {"10.0.0.3 "}},
      {"no address at all", {{"w5", {}, {}, true}, {"m5", {{cp, "x"}}, {}, true}}, {}, {}},
  };
  for (const auto& k : cases) {
    Cluster c;
    std::vector<Made> made;
    for (const auto& n : k.nodes) UpdateOrAddNode(c, n, Recording(&made));
    // Every node that was added must also be Ready.
    auto names = [](std::vector<ClusterNode>& list) {
      std::vector<std::string> out;
      for (auto& n : list) {
        EXPECT_EQ(n.State, nodeconfig::NodeStateReady);
        out.push_back(n.Exec()->GetManagementAddr() + " " + n.Hostname);
      }
      return out;
    };
    EXPECT_EQ(names(c.MasterNodes), k.masters) << k.name;
    EXPECT_EQ(names(c.WorkerNodes), k.workers) << k.name;
    // The factory runs once for each node added and never for a skipped one.
    EXPECT_EQ(made.size(), k.masters.size() + k.workers.size()) << k.name;
  }
}

// A host whose agent is at the wanted version and reports these facts.
std::shared_ptr<FakeHost> Reporting(const std::string& mgmt, const std::string& facts) {
  // Answering the version command with the wanted version means no agent install is attempted, and
  // node info returns the given facts JSON.
  auto h = std::make_shared<FakeHost>(mgmt);
  h->On("/usr/sbin/ordd version", Reply{"Версия:  2.5.2\n", ""});
  h->On("sudo ordd node info", Reply{facts, ""});
  return h;
}

// The arguments fill the format in this order: host name, memory, IPv4, kernel version, machine
// identity and port list. By default no ports are in use and the machine identity is empty.
std::string Facts(const std::string& ip, const std::string& host, int memory, const std::string& kernel,
                  const std::string& ports = "[]", const std::string& machineID = "") {
  return util::Sprintf(
      R"({"arch":"x86_64","hostname":"%s","memory":%d,"cpucores":8,"ipv4":"%s","netmask":"255.255.255.0",)"
      R"("operatingsystem":"ubuntu","osrelease":"jammy","kernelversion":"%s","machineid":"%s",)"
      R"("disks":[{"mountpoint":"/","free":107374182400}],"ports":%s,"kubernetes_status":{}})",
      host, memory, ip, kernel, machineID, ports);
}

TEST(CheckNodes, EveryProblemOfEveryNode) {
  Cluster c = NewClusterConfig();
  c.MasterNodes.emplace_back(nodeconfig::NodeTypeMaster, nodeconfig::NodeStateNotInCluster,
                             Reporting("10.0.0.1", Facts("10.0.0.1", "m1", 8000, "5.15.0-91-generic")));
  // One host object shared by two workers is the same machine at the same address.
  auto dup = Reporting("10.0.0.2", Facts("10.0.0.2", "w1", 16000, "5.15.0"));
  c.WorkerNodes.emplace_back(nodeconfig::NodeTypeWorker, nodeconfig::NodeStateNotInCluster, dup);
  c.WorkerNodes.emplace_back(nodeconfig::NodeTypeWorker, nodeconfig::NodeStateNotInCluster, dup);
  c.WorkerNodes.emplace_back(nodeconfig::NodeTypeWorker, nodeconfig::NodeStateNotInCluster,
                             Reporting("10.0.0.3", Facts("10.0.0.3", "w3", 4000, "5.15.0")));
  c.WorkerNodes.emplace_back(nodeconfig::NodeTypeWorker, nodeconfig::NodeStateNotInCluster,
                             Reporting("10.0.0.4", Facts("10.0.0.4", "w4", 16000, "5.15.0", R"([{"number":443}])")));
  c.WorkerNodes.emplace_back(nodeconfig::NodeTypeWorker, nodeconfig::NodeStateNotInCluster,
                             Reporting("10.0.0.5", Facts("10.0.0.5", "w5", 16000, "6.8.0")));
  auto unreachable = std::make_shared<FakeHost>("10.0.0.6");
  // Every command on this host fails with a connection error, so installing the agent fails.
  unreachable->On("", Reply{"", "ошибка подключения к узлу: timeout"});
  c.WorkerNodes.emplace_back(nodeconfig::NodeTypeWorker, nodeconfig::NodeStateNotInCluster, unreachable);

  util::Error err = CheckNodes(c);
  ASSERT_TRUE(err);
  const std::string& m = err.message();
  EXPECT_EQ(m.rfind("ошибка получения информации об узлах: ", 0), 0u) << m;
  EXPECT_NE(m.find("узел 10.0.0.3 - недостаточно оперативной памяти 4000"), std::string::npos) << m;
  EXPECT_NE(m.find("узел 10.0.0.4 - ошибка проверки свободных портов"), std::string::npos) << m;
  EXPECT_NE(m.find("порт 443 уже используется"), std::string::npos) << m;
  EXPECT_NE(m.find("узел 10.0.0.5 - ошибка проверки операционной системы ubuntu, неподдерживаемое ядро 6.8.0"), std::string::npos) << m;
  EXPECT_NE(m.find("ошибка установки ORDD на узле 10.0.0.6: ошибка подключения к узлу: timeout"), std::string::npos) << m;
  // The failures of the fact gathering only: the duplicate is not judged on facts
  // that could not all be read.
  EXPECT_FALSE(util::Is(err, ErrNonUniqNode)) << m;
  EXPECT_EQ(err.cause().members().size(), 4u) << m;
  EXPECT_EQ(m.rfind("ошибка получения информации об узлах: 4 errors occurred:\n\t* ошибки проверки конфигурации "
                    "узла: 1 error occurred:\n\t* узел 10.0.0.3",
                    0),
            0u)
      << m;
  // facts of the passing nodes are kept in the lists
  EXPECT_EQ(c.MasterNodes[0].Hostname, "m1");
  EXPECT_EQ(c.WorkerNodes[0].GetAddress(), "10.0.0.2");
}

TEST(CheckNodes, SameHostNameAndCleanRun) {
  Cluster c = NewClusterConfig();
  c.MasterNodes.emplace_back(nodeconfig::NodeTypeMaster, nodeconfig::NodeStateNotInCluster,
                             Reporting("10.0.0.1", Facts("10.0.0.1", "m1", 8000, "5.15.0")));
  c.WorkerNodes.emplace_back(nodeconfig::NodeTypeWorker, nodeconfig::NodeStateNotInCluster,
                             Reporting("10.0.0.2", Facts("10.0.0.2", "w1", 16000, "5.15.0")));
  // Unique, healthy nodes give no error.
  EXPECT_FALSE(CheckNodes(c));
  c.WorkerNodes.emplace_back(nodeconfig::NodeTypeWorker, nodeconfig::NodeStateNotInCluster,
                             Reporting("10.0.0.3", Facts("10.0.0.3", "w1", 16000, "5.15.0")));
  util::Error err = CheckNodes(c);
  ASSERT_TRUE(err);
  // Two workers named w1 give one uniqueness error each, under a different prefix from
  // fact-gathering failures.
  EXPECT_EQ(err.message().rfind("ошибка подключения к узлам: 2 errors occurred:\n\t* узлы должны быть уникальны\n\t* узлы должны быть уникальны", 0), 0u)
      << err.message();
  // a worker with too little memory passes when node checks are skipped
  Cluster s = NewClusterConfig();
  // With node checks skipped, 100 of memory is not reported.
  s.SkipNodeCheck = true;
  s.WorkerNodes.emplace_back(nodeconfig::NodeTypeWorker, nodeconfig::NodeStateNotInCluster,
                             Reporting("10.0.0.2", Facts("10.0.0.2", "w1", 100, "5.15.0")));
  EXPECT_FALSE(CheckNodes(s));
  // A null node list is rejected.
  EXPECT_EQ(getNodesInfo(s, nullptr).message(), "некорректный список узлов");
}

// Duplicates alone let a run drop them and go on; a duplicate beside any other
// problem (an unreachable host, a failed host check) does not. Where facts could not
// be read only those failures are reported.
TEST(CheckNodes, OnlyDuplicatesLetTheRunGoOn) {
  // Each call makes a fresh unreachable host.
  auto unreachable = [] {
    auto h = std::make_shared<FakeHost>("10.0.0.6");
    h->On("", Reply{"", "ошибка подключения к узлу: no route to host"});
    return h;
  };
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<FakeHost>> workers;
    bool onlyDuplicates;
    std::vector<std::string> reported, absent;
  };
  auto dup = Reporting("10.0.0.2", Facts("10.0.0.2", "w1", 16000, "5.15.0"));
  const Case cases[] = {
      {"duplicate only", {dup, dup, Reporting("10.0.0.3", Facts("10.0.0.3", "w3", 16000, "5.15.0"))}, true,
       {"узлы должны быть уникальны"}, {}},
      {"duplicate and unreachable", {dup, unreachable(), dup}, false,
       {"ошибка получения информации об узлах: 1 error occurred:\n\t* ошибка установки ORDD на узле 10.0.0.6: "
        "ошибка подключения к узлу: no route to host\n\n"},
       {"узлы должны быть уникальны"}},
      {"duplicate and a failed check", {dup, dup, Reporting("10.0.0.4", Facts("10.0.0.4", "w4", 4000, "5.15.0"))},
       false,
       {"ошибка получения информации об узлах: 1 error occurred:\n\t* ошибки проверки конфигурации узла: 1 error "
        "occurred:\n\t* узел 10.0.0.4 - недостаточно оперативной памяти 4000"},
       {"узлы должны быть уникальны"}},
  };
  for (const auto& k : cases) {
    Cluster c = NewClusterConfig();
    c.MasterNodes.emplace_back(nodeconfig::NodeTypeMaster, nodeconfig::NodeStateNotInCluster,
                               Reporting("10.0.0.1", Facts("10.0.0.1", "m1", 8000, "5.15.0")));
    for (const auto& h : k.workers)
      c.WorkerNodes.emplace_back(nodeconfig::NodeTypeWorker, nodeconfig::NodeStateNotInCluster, h);
    util::Error err = CheckNodes(c);
    ASSERT_TRUE(err) << k.name;
    // This is true only when every failure in the error is a duplicate.
    EXPECT_EQ(OnlyNonUniqNodes(err), k.onlyDuplicates) << k.name << "\n" << err.message();
    for (const auto& r : k.reported) EXPECT_NE(err.message().find(r), std::string::npos) << k.name << ": " << r;
    for (const auto& a : k.absent) EXPECT_EQ(err.message().find(a), std::string::npos) << k.name << ": " << a;
    EXPECT_EQ(util::Is(err, ErrNonUniqNode), k.onlyDuplicates) << k.name;
    if (k.onlyDuplicates) {
      // With duplicates only, dedup keeps the first copy of w1 followed by w3.
      DedupNodes(c, nodeconfig::NodeTypeWorker);
      ASSERT_EQ(c.WorkerNodes.size(), 2u) << k.name;
      EXPECT_EQ(c.WorkerNodes[0].Hostname, "w1");
      EXPECT_EQ(c.WorkerNodes[1].Hostname, "w3");
    }
  }
  // Through wrappings and lists; success and other errors are not duplicates.
  EXPECT_TRUE(OnlyNonUniqNodes(util::Errorf("a: %w", util::Error::List({ErrNonUniqNode, util::Errorf("b: %w", ErrNonUniqNode)}))));
  EXPECT_FALSE(OnlyNonUniqNodes(util::Error::List({ErrNonUniqNode, util::Error::New("узлы должны быть уникальны")})));
  EXPECT_FALSE(OnlyNonUniqNodes(util::Error()));
}

// One host given under two forms (an address and a name that leads to it, a dotted
// quad with leading zeros) is kept once; different machines stay, and when they share
// a host name they are still not unique once the duplicates are gone.
TEST(DedupNodes, SameHostUnderOtherForms) {
  // mgmt is the address used to reach the host, reported is the IPv4 in its facts, and machineID
  // is the identity it reports.
  struct Entry {
    std::string mgmt, reported, hostname, machineID;
  };
  struct Case {
    const char* name;
    std::vector<Entry> workers;
    size_t notUniqueBefore;         // ErrNonUniqNode members CheckNodes reports
    std::vector<std::string> kept;  // management addresses left
    size_t notUniqueAfter;          // ErrNonUniqNode members left after the duplicates went
  } cases[] = {
      {"address and a name for it",
       {{"127.0.0.1", "127.0.0.1", "w1", "aa01"}, {"localhost", "127.0.0.1", "w1", "aa01"}}, 2, {"127.0.0.1"}, 0},
      {"leading zeros",
       {{"10.0.0.2", "10.0.0.2", "w1", "aa01"}, {"010.000.000.002", "10.0.0.2", "w1", "aa01"},
        {"10.0.0.3", "10.0.0.3", "w3", "aa03"}},
       2, {"10.0.0.2", "10.0.0.3"}, 0},
      {"the name first", {{"localhost", "127.0.0.1", "w1", ""}, {"127.000.0.1", "127.0.0.1", "w1", ""}}, 2,
       {"localhost"}, 0},
      {"an address the agent reports behind another",
       {{"192.168.5.5", "10.0.0.5", "w5", "aa05"}, {"10.0.0.5", "10.0.0.5", "w5", "aa05"}}, 2, {"192.168.5.5"}, 0},
      {"two machines sharing a host name",
       {{"10.0.0.2", "10.0.0.2", "w1", "aa01"}, {"10.0.0.3", "10.0.0.3", "w1", "bb02"}}, 2, {"10.0.0.2", "10.0.0.3"},
       2},
      {"one address, two machine identities",
       {{"10.0.0.2", "10.0.0.2", "w1", "aa01"}, {"010.0.0.2", "10.0.0.2", "w1", "bb02"}}, 2,
       {"10.0.0.2", "010.0.0.2"}, 2},
      {"cloned machine identity at two addresses",
       {{"10.0.0.2", "10.0.0.2", "w1", "aa01"}, {"10.0.0.3", "10.0.0.3", "w2", "aa01"}}, 0, {"10.0.0.2", "10.0.0.3"},
       0},
  };
  for (const auto& k : cases) {
    Cluster c = NewClusterConfig();
    c.MasterNodes.emplace_back(nodeconfig::NodeTypeMaster, nodeconfig::NodeStateNotInCluster,
                               Reporting("10.9.0.1", Facts("10.9.0.1", "m1", 8000, "5.15.0", "[]", "ff01")));
    for (const auto& e : k.workers)
      c.WorkerNodes.emplace_back(
          nodeconfig::NodeTypeWorker, nodeconfig::NodeStateNotInCluster,
          Reporting(e.mgmt, Facts(e.reported, e.hostname, 16000, "5.15.0", "[]", e.machineID)));
    util::Error err = CheckNodes(c);
    if (k.notUniqueBefore == 0) {
      EXPECT_FALSE(err) << k.name << ": " << err.message();
    } else {
      ASSERT_TRUE(OnlyNonUniqNodes(err)) << k.name << "\n" << err.message();
      EXPECT_EQ(err.cause().members().size(), k.notUniqueBefore) << k.name << "\n" << err.message();
    }
    // Deduplicating the masters must keep the single master.
    DedupNodes(c, nodeconfig::NodeTypeMaster);
    DedupNodes(c, nodeconfig::NodeTypeWorker);
    std::vector<std::string> kept;
    for (auto& n : c.WorkerNodes) kept.push_back(n.Exec()->GetManagementAddr());
    EXPECT_EQ(kept, k.kept) << k.name;
    EXPECT_EQ(c.MasterNodes.size(), 1u) << k.name;
    // The check runs again on the lists left after dedup.
    util::Error left = CheckNodesUnique(c);
    size_t members = left ? left.members().size() : 0;
    EXPECT_EQ(members, k.notUniqueAfter) << k.name << ": " << left.message();
    if (left) {
      EXPECT_TRUE(OnlyNonUniqNodes(left)) << k.name;
    }
  }
  // Entries whose facts were never read are not judged duplicates, whatever their form.
  Cluster d;
  std::vector<Made> made;
  // Both forms name the same host, but no facts were read for either.
  AddNodes(d, {"127.0.0.1", "localhost"}, nodeconfig::NodeTypeWorker, nodeconfig::NodeStateNotInCluster,
           Recording(&made));
  DedupNodes(d, nodeconfig::NodeTypeWorker);
  EXPECT_EQ(d.WorkerNodes.size(), 2u);
}

// Deployment errors are not returned, and no node is added or removed.
TEST(DeployOrdd, NeverFailsAndLeavesListsAlone) {
  Cluster c = NewClusterConfig();
  auto h = std::make_shared<FakeHost>("10.0.0.9");
  h->On("", Reply{"", "ошибка подключения к узлу: refused"});
  c.WorkerNodes.emplace_back(nodeconfig::NodeTypeWorker, nodeconfig::NodeStateNotInCluster, h);
  DeployOrdd(c);
  EXPECT_FALSE(c.WorkerNodes[0].IsOrddDeployed());
  // The version check, the stop whose result does not count, and the first read that
  // must succeed: the connection error ends the attempt there.
  EXPECT_EQ(h->commands, (std::vector<std::string>{"/usr/sbin/ordd version", "sudo systemctl stop ordand",
                                                   "sed '/^ID=/!d; s/ID=//' /etc/os-release"}));
}

TEST(Validate, ReportsEveryCheck) {
  Cluster c = NewClusterConfig();
  std::FILE* log = std::tmpfile();
  c.InitLogger(false, false, log);
  // One control-plane node with two masters, both marked bootstrap, fails two validators; both
  // appear in the error and in the log, so the checks do not stop at the first failure.
  c.SetControlplaneSingleNode();
  c.MasterNodes.push_back(MasterAt("10.0.0.1"));
  c.MasterNodes.push_back(MasterAt("10.0.0.2"));
  c.MasterNodes[0].BootstrapNode = c.MasterNodes[1].BootstrapNode = true;
  util::Error err = Validate(c);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("некорректная конфигурация кластера: ", 0), 0u);
  EXPECT_NE(err.message().find("failed validateBootstrapNodesCount: "), std::string::npos) << err.message();
  EXPECT_NE(err.message().find("failed validateLenMasterNodesByHAType : "), std::string::npos) << err.message();
  std::fflush(log);
  std::rewind(log);
  std::string text;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, log)) text.append(buf, n);
  std::fclose(log);
  EXPECT_NE(text.find("failed validateBootstrapNodesCount"), std::string::npos) << text;
  EXPECT_NE(text.find("failed validateLenMasterNodesByHAType"), std::string::npos) << text;
}

// A listening socket on a free port of the loopback address `host` (host byte order).
int Listen(uint32_t host, std::string* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(host);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = std::to_string(ntohs(a.sin_port));
  return fd;
}

TEST(TryTCPConnection, OpenAndClosedPorts) {
  std::string port;
  int fd = Listen(INADDR_LOOPBACK, &port);
  ASSERT_GE(fd, 0);
  // While the socket listens there is no error; once it is closed the same port is refused.
  EXPECT_FALSE(TryTCPConnection("127.0.0.1", port));
  close(fd);
  util::Error err = TryTCPConnection("127.0.0.1", port);
  ASSERT_TRUE(err);
  // The message names the 10s timeout and the address that was dialled.
  EXPECT_EQ(err.message().rfind("ошибка подключения за 10s к 127.0.0.1:" + port + ": ", 0), 0u) << err.message();
}

// A dotted quad with leading zeros is read as decimal, not as the C library's octal:
// "127.0.0.010" is 127.0.0.10 (the resolver alone would dial 127.0.0.8).
TEST(TryTCPConnection, AddressesAreReadAsDecimal) {
  std::string port;
  int fd = Listen(0x7f00000a, &port);  // 127.0.0.10
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(TryTCPConnection("127.0.0.010", port));
  // The short form is rejected instead of being expanded, and the parser's message follows the
  // address unwrapped.
  util::Error legacy = TryTCPConnection("127.10", port);
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy.message(), "ошибка подключения за 10s к 127.10:" + port +
                                  ": адрес IPv4 должен состоять из четырёх десятичных чисел через точку");
  close(fd);
}

}  // namespace
}  // namespace clusterconfig
