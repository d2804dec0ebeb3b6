// The installer's record of one host: its role and state, how it is reached, the
// facts the node agent reported, and the operations on that host (checks, agent
// installation and status, kubeadm bootstrap, reset).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apis/nodeinfo/host_info.h"
#include "hostinterface/host_exec.h"
#include "util/context.h"
#include "util/error.h"
#include "util/reflect.h"

namespace nodeconfig {

// Role of a node: "master", "worker" or "template".
using NodeType = std::string;
inline constexpr char NodeTypeMaster[] = "master";
inline constexpr char NodeTypeWorker[] = "worker";
inline constexpr char NodeTypeTemplate[] = "template";

// Place of a node relative to the cluster: "notincluster" or "ready".
using NodeState = std::string;
inline constexpr char NodeStateNotInCluster[] = "notincluster";
inline constexpr char NodeStateReady[] = "ready";

using Disk = apis::nodeinfo::Disk;
using Port = apis::nodeinfo::Port;
using KubernetesStatus = apis::nodeinfo::KubernetesStatus;
using HostInfo = apis::nodeinfo::HostInfo;

// Errors of this package, compared by identity.
extern const util::Error ErrSudoRights;         // "недостаточно прав"
extern const util::Error ErrSudoRequirePass;    // "sudo требует пароль пользователя"
extern const util::Error ErrSudoIncorrectHost;  // "некорректное имя хоста в /etc/host"

// Ports that must be free on a node, in check order.
inline constexpr std::array<int64_t, 8> RequiredFreePorts = {6443, 80, 443, 2379, 2380, 10250, 10251, 10252};

// An IPv4 address with its network mask; either part may be unknown.
struct IPv4Net {
  std::optional<std::array<uint8_t, 4>> Address;
  std::optional<std::array<uint8_t, 4>> Mask;

  // Dotted address, "" when unknown.
  std::string IP() const;
  // Dotted mask, "" when unknown.
  std::string MaskString() const;
  // Parses a dotted IPv4 address; nullopt for anything else.
  static std::optional<std::array<uint8_t, 4>> ParseDotted(const std::string& text);
  bool operator==(const IPv4Net&) const = default;
};

// Free space wanted on a mount point; Free is filled by the check.
struct DiskRequirements {
  std::string MountPoint;
  uint64_t Required = 0;
  uint64_t Free = 0;
};

// Minimums of a node type (all 0 for an unknown type).
struct NodeRequirements {
  int64_t Memory = 0;
  int64_t CPUCores = 0;
  uint64_t RootFree = 0;
  std::optional<uint64_t> RawfileFree;  // "/var/csi/rawfile/", workers only
};
NodeRequirements RequirementsFor(const NodeType& type);

// Interruptible pause: returns an error when the context ends first.
using Sleeper = std::function<util::Error(const util::Context&, std::chrono::milliseconds)>;
// Sleeps for real, waking early when the context is cancelled or expires.
util::Error RealSleep(const util::Context& ctx, std::chrono::milliseconds d);

// Polling of "sudo ordd node status".
struct StatusPolling {
  std::chrono::milliseconds Interval = std::chrono::seconds(20);  // between polls
  std::chrono::milliseconds Limit = std::chrono::minutes(30);     // overall limit of the polling
  std::chrono::milliseconds ContainerdPause = std::chrono::seconds(20);  // around the containerd restart
  Sleeper Sleep = RealSleep;
};

class ClusterNode {
 public:
  ClusterNode() = default;
  ClusterNode(NodeType type, NodeState state, hostinterface::HostExecPtr exec)
      : Type(std::move(type)), State(std::move(state)), exec_(std::move(exec)) {}

  NodeType Type;
  bool BootstrapNode = false;
  std::string Architecture;
  std::string Hostname;
  int64_t Memory = 0;
  int64_t CPUCores = 0;
  int64_t RootVolumeSize = 0;
  IPv4Net IPv4;
  std::string EthernetInterface;
  std::string OperatingSystem;
  std::string OperatingSystemRelease;
  std::string KernelVersion;
  std::string MachineID;
  std::vector<Disk> Disks;
  std::vector<Port> Ports;
  KubernetesStatus KubeStatus;
  NodeState State;

  // JSON form (not serialised: exec, BootstrapNode, IPv4, State and the private flags).
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Type", "nodetype", self.Type);
    v.Field("Architecture", "arch", self.Architecture, util::kOmitEmpty);
    v.Field("Hostname", "hostname", self.Hostname, util::kOmitEmpty);
    v.Field("Memory", "memory", self.Memory, util::kOmitEmpty);
    v.Field("CPUCores", "cpucores", self.CPUCores, util::kOmitEmpty);
    v.Field("RootVolumeSize", "rootvolumesize", self.RootVolumeSize, util::kOmitEmpty);
    v.Field("EthernetInterface", "ethinterface", self.EthernetInterface, util::kOmitEmpty);
    v.Field("OperatingSystem", "operatingsystem", self.OperatingSystem, util::kOmitEmpty);
    v.Field("OperatingSystemRelease", "osrelease", self.OperatingSystemRelease, util::kOmitEmpty);
    v.Field("KernelVersion", "kernelversion", self.KernelVersion, util::kOmitEmpty);
    v.Field("MachineID", "machineid", self.MachineID, util::kOmitEmpty);
    v.Field("Disks", "disks", self.Disks, util::kOmitEmpty);
    v.Field("Ports", "ports", self.Ports, util::kOmitEmpty);
    v.Field("KubeStatus", "kubestatus", self.KubeStatus);
  }

  // --- host access ---
  // The node's executor; a node without one gets a local-host executor, stored and returned.
  hostinterface::HostExecPtr Exec();
  // Replaces the executor.
  void SetExecutor(hostinterface::HostExecPtr exec) { exec_ = std::move(exec); }
  // Text of the address the agent reported ("" when unknown), not the management address.
  std::string GetAddress() const { return IPv4.IP(); }

  // --- host checks ---
  // Every host check; failures marked strict count only when strict is set.
  util::Error Check(bool strict);
  // "sudo uname -s"; after one success later calls run nothing.
  util::Error CheckSudo(const util::Context& ctx);
  // "dpkg -s <names>"; an empty list succeeds.
  util::Error CheckInstalledPackages(const util::Context& ctx, const std::vector<std::string>& names);
  // The system against the supported-systems table.
  util::Error CheckOperatingSystem(const std::string& name, const std::string& release, const std::string& arch,
                                   const std::string& kernel) const;
  // Reported ports that are among the required free ports.
  util::Error CheckFreePorts(const std::vector<Port>& ports) const;
  // Free space on "/" (and "/var/csi/rawfile/" for workers) against the type's minimums.
  util::Error CheckFreeSpace(const NodeType& type, const std::vector<Disk>& disks) const;
  // Free bytes of the file system holding path, walking up to "/".
  util::Expected<uint64_t> GetFreeSpace(const std::vector<Disk>& disks, const std::string& path) const;
  // Runs the command; fails also when its output contains "Error".
  util::Error ExecuteCommandAndCheckErrorsInOutput(const util::Context& ctx, const std::string& command);
  // Removes Kubernetes from the host and reboots it (pauses through `sleep`).
  util::Error Reset(const util::Context& ctx, const Sleeper& sleep = RealSleep);

  // --- node agent ---
  // Installs the agent when it is not at the wanted version ("" or "latest" = 2.1.4).
  util::Error DeployOrddPackage(const util::Context& ctx, const std::string& version, const std::string& registry);
  // "sudo ordd node info" into the record.
  util::Error GetNodeInfo(const util::Context& ctx);
  // Decodes a HostInfo report into the record.
  util::Error ParseOrddStatus(const std::string& output);
  // MachineID in UUID form, "" unless it has 32 characters.
  std::string GetUUID() const;
  // Writes "/etc/ordd/nci.json" (0600), runs "sudo ordd setup" and waits for "synched".
  util::Error PrepareNodeWithORDD(const util::Context& ctx, const std::string& config,
                                  const StatusPolling& polling = StatusPolling());

  // --- kubeadm ---
  // Writes the kubeadm document (and a joining master's certificates) and runs kubeadm
  // init (bootstrap node) or join. certs: node path -> content; required unless bootstrap.
  util::Error BootstrapWithKubeadm(const util::Context& ctx, const std::map<std::string, std::string>* certs,
                                   const std::string& kubeadmConfig);

  // --- copies ---
  // A copy of the record (the executor is shared).
  ClusterNode DeepCopy() const { return *this; }
  void DeepCopyInto(ClusterNode& target) const { target = *this; }

  // Private flags, readable for callers that report on them.
  bool IsOrddDeployed() const { return orddDeployed_; }
  bool HasSudo() const { return hasSudo_; }

 private:
  hostinterface::HostExecPtr exec_;
  bool orddDeployed_ = false;
  bool hasSudo_ = false;
};

// Fails with "ошибка добавления узла в кластер: %v" when the output contains "error".
util::Error checkErrorsInResults(const std::string& output);

}  // namespace nodeconfig
