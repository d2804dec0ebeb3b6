// The node agent's report of a host's facts ("ordd node info") and its parts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/reflect.h"

namespace apis::nodeinfo {

// The JSON form of the report and its parts: keys sorted, every list written
// ([] when empty).
inline constexpr util::JsonForm kReportForm{.keys = util::JsonForm::kSorted,
                                            .emptyLists = util::JsonForm::kEmptyValue};

// One mounted file system with its size in bytes.
struct Disk {
  std::string MountPoint;
  std::string Device;
  std::string FileSystem;
  uint64_t Total = 0;
  uint64_t Free = 0;

  static constexpr util::JsonForm kJsonForm = kReportForm;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("MountPoint", "mountpoint", self.MountPoint);
    v.Field("Device", "device", self.Device);
    v.Field("FileSystem", "filesystem", self.FileSystem);
    v.Field("Total", "total", self.Total);
    v.Field("Free", "free", self.Free);
  }
  bool operator==(const Disk&) const = default;
};

// One port in use on the host.
struct Port {
  int64_t Number = 0;
  std::string Protocol;
  std::string Interface;

  static constexpr util::JsonForm kJsonForm = kReportForm;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Number", "number", self.Number);
    v.Field("Protocol", "protocol", self.Protocol);
    v.Field("Interface", "interface", self.Interface);
  }
  bool operator==(const Port&) const = default;
};

// Whether Kubernetes runs on the host or has left configuration there.
struct KubernetesStatus {
  bool ServiceRunning = false;
  bool ConfigPresent = false;
  std::string ClusterName;
  std::string ApiAddr;

  static constexpr util::JsonForm kJsonForm = kReportForm;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("ServiceRunning", "service_running", self.ServiceRunning);
    v.Field("ConfigPresent", "config_present", self.ConfigPresent);
    v.Field("ClusterName", "cluster_name", self.ClusterName, util::kOmitEmpty);
    v.Field("ApiAddr", "api_addr", self.ApiAddr, util::kOmitEmpty);
  }
  bool operator==(const KubernetesStatus&) const = default;
};

// The whole report; a key missing from the report leaves its field empty.
struct HostInfo {
  std::string Architecture;
  std::string Hostname;
  int64_t Memory = 0;
  int64_t CPUCores = 0;
  int64_t RootVolumeSize = 0;
  std::string IPv4addr;
  std::string NetMask;
  std::string EthernetInterface;
  std::string OperatingSystem;
  std::string OperatingSystemRelease;
  std::string KernelVersion;
  std::string MachineID;
  std::vector<Disk> Disks;
  nodeinfo::KubernetesStatus KubernetesStatus;
  std::vector<Port> Ports;

  bool operator==(const HostInfo&) const = default;
  static constexpr util::JsonForm kJsonForm = kReportForm;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Architecture", "arch", self.Architecture);
    v.Field("Hostname", "hostname", self.Hostname);
    v.Field("Memory", "memory", self.Memory);
    v.Field("CPUCores", "cpucores", self.CPUCores);
    v.Field("RootVolumeSize", "rootvolumesize", self.RootVolumeSize);
    v.Field("IPv4addr", "ipv4", self.IPv4addr);
    v.Field("NetMask", "netmask", self.NetMask);
    v.Field("EthernetInterface", "ethinterface", self.EthernetInterface);
    v.Field("OperatingSystem", "operatingsystem", self.OperatingSystem);
    v.Field("OperatingSystemRelease", "osrelease", self.OperatingSystemRelease);
    v.Field("KernelVersion", "kernelversion", self.KernelVersion);
    v.Field("MachineID", "machineid", self.MachineID);
    v.Field("Disks", "disks", self.Disks);
    v.Field("KubernetesStatus", "kubernetes_status", self.KubernetesStatus);
    v.Field("Ports", "ports", self.Ports);
  }
};

}  // namespace apis::nodeinfo
