#include "clusterconfig/inventory.h"

#include <optional>

#include "clusterconfig/cluster_net.h"
#include "clusterconfig/ingress.h"
#include "util/build_settings.h"
#include "util/format.h"
#include "validator/validator.h"

namespace clusterconfig {

namespace {

using nodeconfig::ClusterNode;

std::string ManagementAddr(ClusterNode& n) { return n.Exec()->GetManagementAddr(); }

void LogDebug(const Cluster& c, std::string_view msg, const LogFields& fields) {
  if (c.LoggerProxy) c.LoggerProxy->Debug(msg, fields);
}

// What tells one host from another: where its management address leads, and what its
// agent reported (the address and the machine's identity), where facts were read.
struct HostIdentity {
  std::string mgmt;                           // the management address as given
  std::vector<validator::IPAddr> resolved;    // its addresses; empty when it does not resolve
  std::optional<validator::IPAddr> reported;  // the agent's IPv4 address
  std::string machineID;
  std::string hostname;
};

HostIdentity IdentityOf(ClusterNode& n) {
  HostIdentity id;
  id.mgmt = ManagementAddr(n);
  if (auto found = LookupAddresses(id.mgmt))
    for (const auto& r : *found) id.resolved.push_back(r.ip);
  if (n.IPv4.Address) id.reported = validator::IPAddr::FromIPv4(*n.IPv4.Address);
  id.machineID = n.MachineID;
  id.hostname = n.Hostname;
  return id;
}

std::vector<HostIdentity> IdentitiesOf(std::vector<ClusterNode>& nodes) {
  std::vector<HostIdentity> out;
  out.reserve(nodes.size());
  for (auto& n : nodes) out.push_back(IdentityOf(n));
  return out;
}

// True when the management address of `h` leads to `ip` ("010.0.0.9", "10.0.0.9" and a
// name that resolves to it all do).
bool Leads(const HostIdentity& h, const validator::IPAddr& ip) {
  for (const auto& r : h.resolved)
    if (r == ip) return true;
  return false;
}

// True when `h` and `other` are one machine: their addresses meet (the management
// addresses lead to a common address, or one leads to the address the other's agent
// reported), and where both agents reported a machine identity it is the same.
bool SameHost(const HostIdentity& h, const HostIdentity& other) {
  bool sameAddr = h.mgmt == other.mgmt;
  for (const auto& r : h.resolved) sameAddr = sameAddr || Leads(other, r);
  sameAddr = sameAddr || (other.reported && Leads(h, *other.reported)) || (h.reported && Leads(other, *h.reported));
  if (!sameAddr) return false;
  return h.machineID.empty() || other.machineID.empty() || h.machineID == other.machineID;
}

// A node is not unique when its management address leads to the reported address of
// two or more nodes, or else when two or more nodes report its host name.
bool NotUnique(const HostIdentity& h, const std::vector<HostIdentity>& all) {
  int sameAddr = 0, sameName = 0;
  for (const auto& other : all) {
    if (other.reported && Leads(h, *other.reported)) ++sameAddr;
    if (other.hostname == h.hostname) ++sameName;
  }
  return sameAddr >= 2 || sameName >= 2;
}

}  // namespace

void AddNodes(Cluster& c, const std::vector<std::string>& addrs, const nodeconfig::NodeType& type,
              const nodeconfig::NodeState& state, const RemoteHostFactory& newHost) {
  for (const auto& addr : addrs) {
    if (addr.empty()) continue;
    ClusterNode node(type, state, newHost(addr, c.SSHUser, c.SSHPrivateKeyData));
    LogDebug(c, "добавляю узел", {LogField::String("адрес", addr)});
    if (type == nodeconfig::NodeTypeMaster) c.MasterNodes.push_back(std::move(node));
    else c.WorkerNodes.push_back(std::move(node));
  }
}

void DedupNodes(Cluster& c, const nodeconfig::NodeType& type) {
  const bool master = type == nodeconfig::NodeTypeMaster;
  std::vector<ClusterNode>& list = master ? c.MasterNodes : c.WorkerNodes;
  std::vector<ClusterNode> kept;
  std::vector<HostIdentity> keptIDs;
  for (auto& node : list) {
    HostIdentity id = IdentityOf(node);
    bool duplicate = false;
    // Only a node whose facts were read can be told to be another's duplicate: two
    // entries that were never reached may still be two hosts.
    for (const auto& k : keptIDs)
      if (k.reported && SameHost(k, id)) duplicate = true;
    if (duplicate) continue;
    kept.push_back(node);
    keptIDs.push_back(std::move(id));
  }
  if (kept.size() == list.size()) return;
  if (master) c.MasterNodes = std::move(kept);
  else if (type == nodeconfig::NodeTypeWorker) c.WorkerNodes = std::move(kept);
}

void UpdateOrAddNode(Cluster& c, const KubeNode& node, const RemoteHostFactory& newHost) {
  const bool master = node.Labels.count("node-role.kubernetes.io/control-plane") > 0;
  const std::string role = master ? nodeconfig::NodeTypeMaster : nodeconfig::NodeTypeWorker;
  std::vector<ClusterNode>& list = master ? c.MasterNodes : c.WorkerNodes;
  std::string hostname, internalIP;
  bool haveName = false, haveIP = false;
  for (const auto& a : node.Addresses) {
    if (a.Type == "Hostname" && !haveName) {
      hostname = a.Address;
      haveName = true;
    }
    if (a.Type == "InternalIP" && !haveIP) {
      internalIP = a.Address;
      haveIP = true;
    }
  }
  for (auto& n : list) {
    if (n.Hostname == hostname) {
      n.State = nodeconfig::NodeStateReady;
      return;
    }
  }
  // A Node without an address to reach it by (none, or an empty one) is not added.
  if (internalIP.empty()) return;
  const size_t before = list.size();
  AddNodes(c, {internalIP}, role, nodeconfig::NodeStateReady, newHost);
  if (list.size() == before) return;
  // No facts are gathered from a node of the running cluster: its name is the one it
  // reports there, so that messages about it can name it.
  list.back().Hostname = hostname;
}

void UpdateNodesState(Cluster& c, const std::vector<KubeNode>& nodes, const RemoteHostFactory& newHost) {
  for (const auto& n : nodes) UpdateOrAddNode(c, n, newHost);
}

size_t getNodeIndexWithMinimalIP(const std::vector<ClusterNode>& masters) {
  int smallest = 255;
  for (const auto& m : masters)
    if (m.IPv4.Address && (*m.IPv4.Address)[3] < smallest) smallest = (*m.IPv4.Address)[3];
  if (smallest == 255) return 0;
  for (size_t i = 0; i < masters.size(); ++i)
    if (masters[i].IPv4.Address && (*masters[i].IPv4.Address)[3] == smallest) return i;
  return 0;
}

util::Error SelectBootstrapNode(Cluster& c) {
  if (c.MasterNodes.empty()) return util::Error::New("не найдено ни одного мастер-узла");
  const size_t chosen = c.MasterNodes.size() == 1 ? 0 : getNodeIndexWithMinimalIP(c.MasterNodes);
  for (size_t i = 0; i < c.MasterNodes.size(); ++i) c.MasterNodes[i].BootstrapNode = i == chosen;
  return util::Error();
}

std::vector<ClusterNode> GetAllNodes(const Cluster& c) {
  std::vector<ClusterNode> all = c.MasterNodes;
  all.insert(all.end(), c.WorkerNodes.begin(), c.WorkerNodes.end());
  return all;
}

ClusterNode* GetBootstrapNode(Cluster& c) {
  for (auto& m : c.MasterNodes)
    if (m.BootstrapNode) return &m;
  return nullptr;
}

const ClusterNode* GetBootstrapNode(const Cluster& c) {
  for (const auto& m : c.MasterNodes)
    if (m.BootstrapNode) return &m;
  return nullptr;
}

std::string GetNotReadyNodesForInventory(Cluster& c) {
  std::string out;
  for (auto* list : {&c.MasterNodes, &c.WorkerNodes})
    for (auto& n : *list)
      if (n.State != nodeconfig::NodeStateReady) out += ManagementAddr(n) + ",";
  return out.empty() ? "," : out;
}

std::string GetOrddComponentsVersion(const Cluster& c) {
  const std::string& v = c.ServicesConfig.OrdanReleaseVersion;
  return v.empty() ? std::string(settings::kDefaultComponentsVersion) : v;
}

void DeployOrdd(Cluster& c) {
  if (c.LoggerProxy) c.LoggerProxy->Info("Выполняется установка модуля управления конфигурацией узлов");
  const std::string version = GetOrddComponentsVersion(c);
  const std::string registry = c.GetSystemRegistry();
  util::Context ctx = c.GetContext();
  for (auto* list : {&c.MasterNodes, &c.WorkerNodes}) {
    for (const auto& original : *list) {
      ClusterNode node = original.DeepCopy();
      const std::string addr = ManagementAddr(node);
      LogFields fields = {LogField::String("адрес", addr), LogField::String("registry", registry),
                          LogField::String("version", version)};
      if (auto err = node.DeployOrddPackage(ctx, version, registry)) {
        fields.push_back(LogField::Err(err));
        LogDebug(c, "ошибка установки ordd на узел", fields);
      } else {
        LogDebug(c, "ordd успешно установлен на узел", fields);
      }
    }
  }
}

util::Error getNodesInfo(Cluster& c, std::vector<ClusterNode>* nodes) {
  if (nodes == nullptr) return util::Error::New("некорректный список узлов");
  const std::string version = GetOrddComponentsVersion(c);
  const std::string registry = c.GetSystemRegistry();
  util::Context ctx = c.GetContext();
  util::ErrorList errs;
  for (size_t i = 0; i < nodes->size(); ++i) {
    ClusterNode node = (*nodes)[i].DeepCopy();
    // The agent's installation and the node's checks over one connection.
    const auto held = node.Exec()->HoldConnection();
    if (auto err = node.DeployOrddPackage(ctx, version, registry)) {
      errs.add(util::Errorf("ошибка установки ORDD на узле %s: %w", ManagementAddr(node), err));
      continue;
    }
    if (auto err = node.CheckSudo(ctx)) {
      errs.add(err);
      continue;
    }
    if (auto err = node.GetNodeInfo(ctx)) {
      errs.add(err);
      continue;
    }
    if (auto err = node.Check(!c.SkipNodeCheck)) {
      errs.add(err);
      continue;
    }
    // No supported system bears this exact name ("astra" and "Astra Linux (Orel)" do),
    // so a node that passed Check does not get here; kept for such a system.
    if (node.OperatingSystem == "Astra Linux") {
      if (auto err = node.CheckInstalledPackages(ctx, {"ca-certificates", "python3-apt"})) {
        errs.add(err);
        continue;
      }
    }
    (*nodes)[i] = std::move(node);
  }
  return errs.take();
}

util::Error CheckNodes(Cluster& c) {
  util::Error masters = getNodesInfo(c, &c.MasterNodes);
  util::Error workers = getNodesInfo(c, &c.WorkerNodes);
  if (masters || workers)
    return util::Errorf("ошибка получения информации об узлах: %w", util::Error::List({masters, workers}));

  std::vector<ClusterNode> all = GetAllNodes(c);
  const std::vector<HostIdentity> ids = IdentitiesOf(all);
  util::ErrorList errs;
  for (size_t i = 0; i < all.size(); ++i) {
    errs.add(all[i].Check(!c.SkipNodeCheck));
    const std::string& addr = ids[i].mgmt;
    LogDebug(c, "проверка уникальности узла ",
             {LogField::String("hosname", all[i].Hostname), LogField::String("mgmtaddr", addr),
              LogField::String("MachineID", all[i].MachineID), LogField::String("defaultInterface", addr)});
    if (NotUnique(ids[i], ids)) errs.add(ErrNonUniqNode);
  }
  if (errs.empty()) return util::Error();
  return util::Errorf("ошибка подключения к узлам: %w", errs.take());
}

util::Error CheckNodesUnique(Cluster& c) {
  std::vector<ClusterNode> all = GetAllNodes(c);
  const std::vector<HostIdentity> ids = IdentitiesOf(all);
  util::ErrorList errs;
  for (const auto& id : ids)
    if (NotUnique(id, ids)) errs.add(ErrNonUniqNode);
  return errs.take();
}

bool OnlyNonUniqNodes(const util::Error& err) {
  if (!err) return false;
  if (err == ErrNonUniqNode) return true;
  if (err.isList()) {
    for (const auto& m : err.members())
      if (!OnlyNonUniqNodes(m)) return false;
    return true;
  }
  // A wrapper stands for its cause; an error of its own is another problem.
  return OnlyNonUniqNodes(err.cause());
}

util::Error Validate(Cluster& c) {
  util::ErrorList errs;
  auto record = [&](util::Error err) {
    if (!err) return;
    if (c.LoggerProxy) c.LoggerProxy->Error(err.message());
    errs.add(std::move(err));
  };
  record(validator::ValidateRemoteHostName(c.GetSystemRegistry()));
  std::vector<bool> marks;
  for (const auto& m : c.MasterNodes) marks.push_back(m.BootstrapNode);
  if (auto err = validator::ValidateBootstrapNodesCount(marks))
    record(util::Errorf("failed validateBootstrapNodesCount: %w", err));
  if (auto err = validator::ValidateLenMasterNodesByHAType(static_cast<unsigned>(c.ServicesConfig.ControlPlaneNodes),
                                                           c.MasterNodes.size()))
    record(util::Errorf("failed validateLenMasterNodesByHAType : %w", err));
  record(validateIngress(c));
  record(validateClusterAPIVip(c, [](const std::string& host, const std::string& port) {
    return TryTCPConnection(host, port);
  }));
  if (errs.empty()) return util::Error();
  return util::Errorf("некорректная конфигурация кластера: %w", errs.take());
}

}  // namespace clusterconfig
