// The node lists of a Cluster: adding and deduplicating nodes, choosing the
// bootstrap master, queries, and the cluster-wide agent installation and checks.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "clusterconfig/cluster.h"
#include "hostinterface/host_exec.h"
#include "nodeconfig/cluster_node.h"
#include "util/error.h"

namespace clusterconfig {

// Host access for a node added by address: address, SSH user, private key text.
using RemoteHostFactory =
    std::function<hostinterface::HostExecPtr(const std::string& addr, const std::string& user, const std::string& key)>;
// A remote host over SSH.
hostinterface::HostExecPtr NewRemoteHost(const std::string& addr, const std::string& user, const std::string& key);

// One Node object of the running cluster, as far as the inventory reads it.
struct KubeNode {
  struct Address {
    std::string Type;  // "Hostname", "InternalIP", ...
    std::string Address;
  };
  std::string Name;
  std::map<std::string, std::string> Labels;
  std::vector<Address> Addresses;  // status addresses in API order
  bool Ready = false;
};

// Appends a node per non-empty address with this type and state (masters for "master").
void AddNodes(Cluster& c, const std::vector<std::string>& addrs, const nodeconfig::NodeType& type,
              const nodeconfig::NodeState& state, const RemoteHostFactory& newHost = NewRemoteHost);
// Drops the nodes that are the same host as a node kept before them: their addresses
// meet (the management addresses, "010.0.0.9", "10.0.0.9" or a name, lead to a common
// address or to the address the kept node's agent reported) and, where both agents
// reported one, so does the machine identity. A kept node needs its facts.
void DedupNodes(Cluster& c, const nodeconfig::NodeType& type);
// Marks ready the known node of each cluster Node, adds the unknown ones (state "ready").
void UpdateNodesState(Cluster& c, const std::vector<KubeNode>& nodes, const RemoteHostFactory& newHost = NewRemoteHost);
// One Node of the running cluster; never fails.
void UpdateOrAddNode(Cluster& c, const KubeNode& node, const RemoteHostFactory& newHost = NewRemoteHost);

// Index of the master whose reported address has the smallest last octet (0 when none is below 255).
size_t getNodeIndexWithMinimalIP(const std::vector<nodeconfig::ClusterNode>& masters);
// Sets the bootstrap mark on exactly one master.
util::Error SelectBootstrapNode(Cluster& c);

// Masters followed by workers (copies).
std::vector<nodeconfig::ClusterNode> GetAllNodes(const Cluster& c);
// The first master with the bootstrap mark, or nullptr.
nodeconfig::ClusterNode* GetBootstrapNode(Cluster& c);
const nodeconfig::ClusterNode* GetBootstrapNode(const Cluster& c);
// Management addresses of the nodes not "ready", each followed by ","; "," when none.
std::string GetNotReadyNodesForInventory(Cluster& c);

// Release version of the components (the built-in one when the release is not set).
std::string GetOrddComponentsVersion(const Cluster& c);
// Installs the node agent on every node (on copies); failures are only logged.
void DeployOrdd(Cluster& c);
// Agent, sudo, facts and host check of every node in the list; the list keeps the facts.
util::Error getNodesInfo(Cluster& c, std::vector<nodeconfig::ClusterNode>* nodes);
// Facts and checks of every node, and their uniqueness; reports every problem. When
// facts cannot be read the error lists those failures only.
util::Error CheckNodes(Cluster& c);
// ErrNonUniqNode once per node that is not unique, judged on the facts already read
// as CheckNodes judges them; nothing when every node is unique.
util::Error CheckNodesUnique(Cluster& c);
// True when every problem `err` (of CheckNodes) reports is ErrNonUniqNode: only then
// may a run drop the duplicates and go on.
bool OnlyNonUniqNodes(const util::Error& err);
// Consistency of the assembled cluster; reports every problem (each also as an error entry).
util::Error Validate(Cluster& c);

// Opens and closes a TCP connection to host:port within `timeout` (10 s).
util::Error TryTCPConnection(const std::string& host, const std::string& port,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace clusterconfig
