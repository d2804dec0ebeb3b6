#include "clusterconfig/inventory.h"

#include "clusterconfig/ingress.h"
#include "util/build_settings.h"
#include "validator/validator.h"
#include "util/format.h"

namespace clusterconfig {

namespace {

using nodeconfig::ClusterNode;

std::string ManagementAddr(ClusterNode& n) { return n.Exec()->GetManagementAddr(); }

void LogDebug(const Cluster& c, std::string_view msg, const LogFields& fields) {
  if (c.LoggerProxy) c.LoggerProxy->Debug(msg, fields);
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
  for (auto& node : list) {
    const std::string addr = ManagementAddr(node);
    bool duplicate = false;
    for (const auto& k : kept)
      if (k.IPv4.Address && k.IPv4.IP() == addr) duplicate = true;
    if (!duplicate) kept.push_back(node);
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
  bool haveIP = false;
  for (const auto& a : node.Addresses) {
    if (a.Type == "Hostname" && hostname.empty()) hostname = a.Address;
  }
  for (const auto& a : node.Addresses) {
    if (a.Type == "InternalIP") {
      internalIP = a.Address;
      haveIP = true;
      break;
    }
  }
  for (auto& n : list) {
    if (n.Hostname == hostname) {
      n.State = nodeconfig::NodeStateReady;
      return;
    }
  }
  if (!haveIP) return;
  AddNodes(c, {internalIP}, role, nodeconfig::NodeStateReady, newHost);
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

namespace {

// getNodesInfo that also tells which entries got fresh facts.
util::Error GatherNodesInfo(Cluster& c, std::vector<ClusterNode>* nodes, std::vector<ClusterNode>& gathered) {
  if (nodes == nullptr) return util::Error::New("некорректный список узлов");
  const std::string version = GetOrddComponentsVersion(c);
  const std::string registry = c.GetSystemRegistry();
  util::Context ctx = c.GetContext();
  util::ErrorList errs;
  for (size_t i = 0; i < nodes->size(); ++i) {
    ClusterNode node = (*nodes)[i].DeepCopy();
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
    gathered.push_back(node);  // the facts are known even when the host check fails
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

}  // namespace

util::Error getNodesInfo(Cluster& c, std::vector<ClusterNode>* nodes) {
  std::vector<ClusterNode> gathered;
  return GatherNodesInfo(c, nodes, gathered);
}

util::Error CheckNodes(Cluster& c) {
  std::vector<ClusterNode> gathered;  // every node whose facts were read, masters first
  util::Error masters = GatherNodesInfo(c, &c.MasterNodes, gathered);
  util::Error workers = GatherNodesInfo(c, &c.WorkerNodes, gathered);
  const bool infoFailed = masters || workers;

  // Uniqueness is judged on the facts read, so one run shows duplicates together
  // with the failures of other nodes. Nodes whose facts are unknown take no part.
  util::ErrorList errs;
  for (auto& node : gathered) {
    if (!infoFailed) errs.add(node.Check(!c.SkipNodeCheck));
    const std::string addr = ManagementAddr(node);
    LogDebug(c, "проверка уникальности узла ",
             {LogField::String("hosname", node.Hostname), LogField::String("mgmtaddr", addr),
              LogField::String("MachineID", node.MachineID), LogField::String("defaultInterface", addr)});
    int sameAddr = 0, sameName = 0;
    for (const auto& other : gathered) {
      if (other.IPv4.Address && other.IPv4.IP() == addr) ++sameAddr;
      if (other.Hostname == node.Hostname) ++sameName;
    }
    if (sameAddr >= 2 || sameName >= 2) errs.add(ErrNonUniqNode);
  }
  if (infoFailed)
    return util::Errorf("ошибка получения информации об узлах: %w", util::Error::List({masters, workers, errs.take()}));
  if (errs.empty()) return util::Error();
  return util::Errorf("ошибка подключения к узлам: %w", errs.take());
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
