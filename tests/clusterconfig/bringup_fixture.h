// A cluster of scripted hosts for the bring-up tests: masters m1.. (m1 the bootstrap
// master) at 10.0.0.11.., workers w1.. at 10.0.0.21.., a captured console.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "clusterconfig/bringup.h"
#include "clusterconfig/bringup_fakes.h"

namespace bringuptest {

class BringupTest : public ::testing::Test {
 protected:
  // Build resets c, so a test may call it more than once, as HashForms does per case. The logger
  // writes to the captured stream, and Mark hides anything logged before.
  void Build(int masters, int workers, bool debug = true) {
    c = clusterconfig::NewClusterConfig();
    c.InitLogger(debug, false, log.File());
    log.Mark();
    masterHosts.clear();
    workerHosts.clear();
    // Both configs get the same endpoint, and the API VIP is its address part.
    c.ClusterConfig.ControlPlaneEndpoint = c.ServicesConfig.ControlPlaneEndpoint = "10.0.0.100:6443";
    c.ServicesConfig.ClusterAPIVIP = "10.0.0.100";
    for (int i = 1; i <= masters; ++i) {
      auto h = std::make_shared<SharedHost>("10.0.0.1" + std::to_string(i));
      masterHosts.push_back(h);
      c.MasterNodes.push_back(Node(nodeconfig::NodeTypeMaster, "m" + std::to_string(i), h->GetManagementAddr(), h));
    }
    for (int i = 1; i <= workers; ++i) {
      auto h = std::make_shared<SharedHost>("10.0.0.2" + std::to_string(i));
      workerHosts.push_back(h);
      c.WorkerNodes.push_back(Node(nodeconfig::NodeTypeWorker, "w" + std::to_string(i), h->GetManagementAddr(), h));
    }
    // Only the first master is the bootstrap node, and with no masters there is none.
    if (masters > 0) c.MasterNodes[0].BootstrapNode = true;
  }

  std::vector<std::shared_ptr<SharedHost>> AllHosts() const {
    // Masters come first and then workers. Index 0 is therefore the bootstrap host, and indices 1
    // to masters-1 are the other masters.
    auto all = masterHosts;
    all.insert(all.end(), workerHosts.begin(), workerHosts.end());
    return all;
  }
  int CommandsOnAllHosts() const {
    size_t n = 0;
    // Both commands and file writes are counted, so a total of zero shows no host was run on or
    // written to.
    for (const auto& h : AllHosts()) n += h->Commands().size() + h->Written().size();
    return static_cast<int>(n);
  }
  // Lines of the console that begin with prefix.
  std::vector<std::string> LinesStartingWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : log.Lines())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  // The vector is taken by value, so the sorted copy leaves the caller's vector unchanged.
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  CapturedLog log;
  clusterconfig::Cluster c;
  std::vector<std::shared_ptr<SharedHost>> masterHosts, workerHosts;
};

}  // namespace bringuptest
