// The node agent's resource kinds (group node.ordan.example, version v1beta2):
// NodeConfig, one per node, and NodeConfigItem, one piece of desired node
// configuration. Members carry the JSON keys and omit rules of the agent's API.
// Copies of these records are deep copies.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apis/meta/meta.h"
#include "util/reflect.h"

namespace apis::v1beta2 {

using meta::Bytes;
using meta::Condition;
using meta::ListMeta;
using meta::ObjectMeta;
using meta::OwnerReference;
using meta::Time;
using meta::TypeMeta;

// GroupName and Version are what AddToScheme registers; GroupVersion is a separate literal, so
// changing either of these means changing it to match by hand.
inline constexpr const char* GroupName = "node.ordan.example";
inline constexpr const char* Version = "v1beta2";
// Group and version joined with "/".
inline constexpr const char* GroupVersion = "node.ordan.example/v1beta2";

// These names fill the Kind of the type headers built at the end of this header, and the two
// non-list kinds are also passed to AddToScheme.
inline constexpr const char* KindNodeConfig = "NodeConfig";
inline constexpr const char* KindNodeConfigList = "NodeConfigList";
inline constexpr const char* KindNodeConfigItem = "NodeConfigItem";
inline constexpr const char* KindNodeConfigItemList = "NodeConfigItemList";

// Enumerated string types with the values the installer writes.
using FileType = std::string;
// The alias types are plain strings, so reading JSON accepts any text for them; these constants
// are the spellings to write and compare against.
inline constexpr const char* FileTypeFile = "file";
inline constexpr const char* FileTypeDirectory = "directory";
using PackageState = std::string;
inline constexpr const char* PackageStatePresent = "present";
using RepoState = std::string;
inline constexpr const char* RepoStatePresent = "present";
using Enforce = std::string;
inline constexpr const char* EnforceEnforcing = "Enforcing";
inline constexpr const char* EnforcePermissive = "Permissive";
using CgroupDriver = std::string;
inline constexpr const char* CgroupDriverSystemd = "systemd";
using ContainerRuntimeRegistryCapability = std::string;
// These values go into ContainerRuntimeRegistry::Capabilities.
inline constexpr const char* CapabilityResolve = "resolve";
inline constexpr const char* CapabilityPull = "pull";
using ResourceChangeDetectionStrategy = std::string;
using NodeConfigItemApplyState = std::string;

// ---- NodeConfig ----

struct NodeConfigSpec {
  // ApplyGroup has no omit flag, so it is written even when empty, as "applygroup":"".
  std::string ApplyGroup;
  bool DoNotDrain = false;
  // Names of NodeConfigItem objects; an empty list is left out of the JSON.
  std::vector<std::string> NodeConfigItems;

  bool operator==(const NodeConfigSpec&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // Keys are all lowercase and differ from the field names; the JSON reader and writer use only
    // the second argument.
    v.Field("ApplyGroup", "applygroup", self.ApplyGroup);
    v.Field("DoNotDrain", "donotdrain", self.DoNotDrain, util::kOmitEmpty);
    v.Field("NodeConfigItems", "nodeconfigitems", self.NodeConfigItems, util::kOmitEmpty);
  }
};

struct NodeConfigItemReference {
  std::string Name;
  // State is dropped when empty, so a reference with no State writes just {"name":...}.
  NodeConfigItemApplyState State;

  bool operator==(const NodeConfigItemReference&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Name", "name", self.Name);
    v.Field("State", "state", self.State, util::kOmitEmpty);
  }
};

struct NodeConfigStatus {
  // Serialised under the short key "ncistate", not the field name.
  std::vector<NodeConfigItemReference> NodeConfigItemsStatus;
  // The five flags use omitempty, so only the true ones appear in JSON; a missing key leaves a
  // flag at its current value, which is false in a new record.
  bool RebootRequired = false;
  bool RebootScheduled = false;
  bool RebootAllowed = false;
  bool UpdateInitNode = false;
  bool Ready = false;
  // No omit flag: the zero time is written as "lastdrainstarted":null, and reading null resets it
  // to the zero time.
  Time LastDrainStarted;
  std::vector<Condition> Conditions;

  bool operator==(const NodeConfigStatus&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("NodeConfigItemsStatus", "ncistate", self.NodeConfigItemsStatus, util::kOmitEmpty);
    v.Field("RebootRequired", "rebootrequired", self.RebootRequired, util::kOmitEmpty);
    v.Field("RebootScheduled", "rebootscheduled", self.RebootScheduled, util::kOmitEmpty);
    v.Field("RebootAllowed", "rebootallowed", self.RebootAllowed, util::kOmitEmpty);
    v.Field("UpdateInitNode", "updateinitnode", self.UpdateInitNode, util::kOmitEmpty);
    v.Field("Ready", "ready", self.Ready, util::kOmitEmpty);
    v.Field("LastDrainStarted", "lastdrainstarted", self.LastDrainStarted);
    v.Field("Conditions", "conditions", self.Conditions, util::kOmitEmpty);
  }
};

struct NodeConfig {
  // Member names equal their type names, so the types are qualified with v1beta2::; an unqualified
  // type here would change what the name means inside the class.
  v1beta2::TypeMeta TypeMeta;
  v1beta2::ObjectMeta ObjectMeta;
  NodeConfigSpec Spec;
  NodeConfigStatus Status;

  bool operator==(const NodeConfig&) const = default;
  // Every member is a value type (strings, vectors, maps, optionals, JSON values), so the implicit
  // copy is already a deep copy.
  NodeConfig DeepCopy() const { return *this; }
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // KindFields embeds TypeMeta so kind and apiVersion sit at the top level, then adds metadata,
    // spec and status; the JSON writer's IsEmptyValue treats records as never empty, so spec and
    // status are written even when every field is zero.
    meta::KindFields(v, self);
  }
};

struct NodeConfigList {
  v1beta2::TypeMeta TypeMeta;
  v1beta2::ListMeta ListMeta;
  // Items has no omit flag, so an empty list is written as "items":null rather than [].
  std::vector<NodeConfig> Items;

  bool operator==(const NodeConfigList&) const = default;
  NodeConfigList DeepCopy() const { return *this; }
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    meta::ListFields(v, self);
  }
};

// ---- NodeConfigItem records ----

struct Repo {
  std::string Name;
  std::string Description;
  RepoState State;
  std::string Address;  // deb: a full sources line; rpm: the base address
  std::string KeyValue;
  std::string KeyURL;
  bool CheckGPG = false;
  bool CheckSSL = false;
  std::string RepoFile;

  bool operator==(const Repo&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Name", "name", self.Name);
    v.Field("Description", "description", self.Description, util::kOmitEmpty);
    // State and Address are written even when empty, unlike the text fields around them.
    v.Field("State", "state", self.State);
    v.Field("Address", "address", self.Address);
    v.Field("KeyValue", "keyvalue", self.KeyValue, util::kOmitEmpty);
    v.Field("KeyURL", "keyurl", self.KeyURL, util::kOmitEmpty);
    v.Field("CheckGPG", "checkgpg", self.CheckGPG, util::kOmitEmpty);
    v.Field("CheckSSL", "checkssl", self.CheckSSL, util::kOmitEmpty);
    // The key is "file", not "repofile".
    v.Field("RepoFile", "file", self.RepoFile, util::kOmitEmpty);
  }
};

struct InstallCmd {
  // Each command list is left out when empty, and each MustSucceed flag appears only when true.
  std::vector<std::string> PreInstallCmd;
  bool PreInstallMustSucceed = false;
  std::vector<std::string> PostInstallCmd;
  bool PostInstallMustSucceed = false;

  bool operator==(const InstallCmd&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("PreInstallCmd", "preinstallcmd", self.PreInstallCmd, util::kOmitEmpty);
    v.Field("PreInstallMustSucceed", "preinstallmustsucceed", self.PreInstallMustSucceed, util::kOmitEmpty);
    v.Field("PostInstallCmd", "postinstallcmd", self.PostInstallCmd, util::kOmitEmpty);
    v.Field("PostInstallMustSucceed", "postinstallmustsucceed", self.PostInstallMustSucceed, util::kOmitEmpty);
  }
};

struct Package {
  std::string Name;
  PackageState State;
  std::string Version;
  bool SetLock = false;     // pin the installed version
  bool IgnoreLock = false;  // install even when the package is pinned
  // AdhocCmd has no omit flag and records never count as empty, so "adhoccmd" is always written,
  // as {} when no command is set.
  InstallCmd AdhocCmd;

  bool operator==(const Package&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // Name and State are always written; Version and the two lock flags drop out when empty or
    // false.
    v.Field("Name", "name", self.Name);
    v.Field("State", "state", self.State);
    v.Field("Version", "version", self.Version, util::kOmitEmpty);
    v.Field("SetLock", "setlock", self.SetLock, util::kOmitEmpty);
    v.Field("IgnoreLock", "ignorelock", self.IgnoreLock, util::kOmitEmpty);
    v.Field("AdhocCmd", "adhoccmd", self.AdhocCmd);
  }
};

struct File {
  std::string Path;
  FileType Type;
  std::string Mode;  // octal permission text such as "0644"
  std::string Owner;
  std::string Group;
  std::string Content;
  uint32_t Perm = 0;  // the permission bits as a number; not serialised

  // The defaulted comparison includes Perm, so two Files that serialise identically can still
  // compare unequal.
  bool operator==(const File&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // Path and Type are always written; the other four keys drop out when empty.
    v.Field("Path", "path", self.Path);
    v.Field("Type", "type", self.Type);
    v.Field("Mode", "mode", self.Mode, util::kOmitEmpty);
    v.Field("Owner", "owner", self.Owner, util::kOmitEmpty);
    v.Field("Group", "group", self.Group, util::kOmitEmpty);
    v.Field("Content", "content", self.Content, util::kOmitEmpty);
  }
};

struct NTP {
  std::vector<std::string> Servers;
  std::string Timezone;
  std::string TimezoneConf;
  std::string NtpConf;  // path of the time service's configuration file
  std::string NtpService;
  std::string LocaltimeConf;

  bool operator==(const NTP&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Servers", "servers", self.Servers, util::kOmitEmpty);
    v.Field("Timezone", "timezone", self.Timezone, util::kOmitEmpty);
    // Three keys differ from the field names: TimezoneConf is "timezoneconfig", NtpConf
    // "ntpconfig" and LocaltimeConf "localtimeconfig".
    v.Field("TimezoneConf", "timezoneconfig", self.TimezoneConf, util::kOmitEmpty);
    v.Field("NtpConf", "ntpconfig", self.NtpConf, util::kOmitEmpty);
    v.Field("NtpService", "ntpservice", self.NtpService, util::kOmitEmpty);
    v.Field("LocaltimeConf", "localtimeconfig", self.LocaltimeConf, util::kOmitEmpty);
  }
};

struct Certificate {
  std::string Name;
  // Bytes travel as standard base64 text; an empty Data is left out, and text that fails to decode
  // makes the whole read fail with the field's path.
  Bytes Data;
  std::string URL;
  bool Exist = false;  // true to install, false to remove

  bool operator==(const Certificate&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Name", "name", self.Name);
    v.Field("Data", "data", self.Data, util::kOmitEmpty);
    v.Field("URL", "url", self.URL, util::kOmitEmpty);
    // Exist is dropped when false, so a removal entry writes only its name and any data or URL.
    v.Field("Exist", "exist", self.Exist, util::kOmitEmpty);
  }
};

struct ContainerRuntimeRegistry {
  std::string Name;  // the registry name images refer to
  std::string Host;  // the address to pull from instead
  std::vector<ContainerRuntimeRegistryCapability> Capabilities;

  bool operator==(const ContainerRuntimeRegistry&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // All three keys use omitempty, so a registry with nothing set writes as {}.
    v.Field("Name", "name", self.Name, util::kOmitEmpty);
    v.Field("Host", "host", self.Host, util::kOmitEmpty);
    v.Field("Capabilities", "capabilities", self.Capabilities, util::kOmitEmpty);
  }
};

struct ContainerRuntimeConfig {
  // Qualified for the same reason as NodeConfig's members: the member shares the type's name.
  v1beta2::CgroupDriver CgroupDriver;
  std::string PauseImage;
  std::vector<ContainerRuntimeRegistry> Registries;
  bool RemoveUnused = false;

  bool operator==(const ContainerRuntimeConfig&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // Every key of the runtime config can be absent; an empty CgroupDriver or PauseImage is left
    // out.
    v.Field("CgroupDriver", "cgroupdriver", self.CgroupDriver, util::kOmitEmpty);
    v.Field("PauseImage", "pauseimage", self.PauseImage, util::kOmitEmpty);
    v.Field("Registries", "registries", self.Registries, util::kOmitEmpty);
    v.Field("RemoveUnused", "removeunused", self.RemoveUnused, util::kOmitEmpty);
  }
};

struct KernelArgument {
  std::string Param;
  std::string Value;
  // Exist is dropped when false; a missing "exist" key leaves it false in a new record.
  bool Exist = false;

  bool operator==(const KernelArgument&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Param", "param", self.Param);
    v.Field("Value", "value", self.Value, util::kOmitEmpty);
    v.Field("Exist", "exist", self.Exist, util::kOmitEmpty);
  }
};

struct KernelModule {
  std::string Name;
  bool AutoLoad = false;
  bool BlackList = false;
  std::string FileName;

  bool operator==(const KernelModule&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // Unlike most records here, even Name uses omitempty, so every key of KernelModule can be
    // absent.
    v.Field("Name", "name", self.Name, util::kOmitEmpty);
    v.Field("AutoLoad", "autoload", self.AutoLoad, util::kOmitEmpty);
    v.Field("BlackList", "blacklist", self.BlackList, util::kOmitEmpty);
    v.Field("FileName", "filename", self.FileName, util::kOmitEmpty);
  }
};

struct Sysctl {
  // Keys come out sorted because std::map orders them, and an empty map is left out; its JSON key
  // is "param".
  std::map<std::string, std::string> Params;
  std::string File;  // path of the settings file

  bool operator==(const Sysctl&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Params", "param", self.Params, util::kOmitEmpty);
    v.Field("File", "file", self.File, util::kOmitEmpty);
  }
};

// Name is always written; Active and Enabled appear only when true.
struct SystemdUnitConfig {
  std::string Name;
  bool Active = false;
  bool Enabled = false;

  bool operator==(const SystemdUnitConfig&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Name", "name", self.Name);
    v.Field("Active", "active", self.Active, util::kOmitEmpty);
    v.Field("Enabled", "enabled", self.Enabled, util::kOmitEmpty);
  }
};

struct User {
  std::string Username;
  std::string HomeDir;
  std::string Shell;
  std::string Group;
  std::vector<std::string> SSHKeys;

  bool operator==(const User&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // All five keys use omitempty, so an empty User writes as {}.
    v.Field("Username", "username", self.Username, util::kOmitEmpty);
    v.Field("HomeDir", "homedir", self.HomeDir, util::kOmitEmpty);
    v.Field("Shell", "shell", self.Shell, util::kOmitEmpty);
    v.Field("Group", "group", self.Group, util::kOmitEmpty);
    v.Field("SSHKeys", "sshkeys", self.SSHKeys, util::kOmitEmpty);
  }
};

// An empty record means swap off.
struct Swap {
  // Swap is held as an optional in the item spec: absent means no "swap" key, while Swap{} with
  // Enabled false writes "swap":{}.
  bool Enabled = false;

  bool operator==(const Swap&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Enabled", "enabled", self.Enabled, util::kOmitEmpty);
  }
};

struct Iptables {
  // Flush is dropped when false, so a present Iptables with Flush false writes "iptables":{}.
  bool Flush = false;

  bool operator==(const Iptables&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Flush", "flush", self.Flush, util::kOmitEmpty);
  }
};

struct Selinux {
  // The type holds any string; EnforceEnforcing and EnforcePermissive are the two listed
  // spellings.
  v1beta2::Enforce Enforce;

  bool operator==(const Selinux&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Enforce", "enforce", self.Enforce, util::kOmitEmpty);
  }
};

struct KubeCerts {
  // A zero period is left out of the JSON; the number is kept as a plain int64 with no unit
  // attached here.
  int64_t RotationPeriod = 0;

  bool operator==(const KubeCerts&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("RotationPeriod", "rotationperiod", self.RotationPeriod, util::kOmitEmpty);
  }
};

struct MemoryReservation {
  // NumaNode has no omit flag: an absent node is written as "numaNode":null, while node 0 is
  // written as 0.
  std::optional<int32_t> NumaNode;
  // Resource name to Kubernetes quantity text.
  std::map<std::string, std::string> Limits;

  bool operator==(const MemoryReservation&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("NumaNode", "numaNode", self.NumaNode);
    // Limits has no omit flag either, so an empty map is written as "limits":null.
    v.Field("Limits", "limits", self.Limits);
  }
};

// Kubelet settings with the names and meanings of the kubelet's own configuration.
struct Kubelet {
  // Every setting is optional so that an explicitly set zero value survives: EnableServer = false
  // writes "enableServer":false, while an unset one leaves the key out.
  std::optional<std::string> ReservedSystemCPUs;
  std::optional<std::string> CPUManagerPolicy;
  // The maps, unlike the optionals, are left out when empty, so an empty map and an unset one look
  // the same in JSON.
  std::map<std::string, std::string> CPUManagerPolicyOptions;
  std::map<std::string, std::string> SystemReserved;
  std::optional<std::string> TopologyManagerPolicy;
  std::map<std::string, bool> FeatureGates;
  std::optional<std::string> MemoryManagerPolicy;
  // Left out when empty; each MemoryReservation entry always writes both of its keys.
  std::vector<MemoryReservation> ReservedMemory;
  std::optional<bool> EnableProfilingHandler;
  std::optional<bool> EnableServer;
  std::optional<std::string> StaticPodPath;
  // Durations are written with util::Duration::String and read with util::Duration::Parse; text
  // that fails to parse fails the whole read.
  std::optional<util::Duration> SyncFrequency;
  std::optional<util::Duration> FileCheckFrequency;
  std::optional<util::Duration> HTTPCheckFrequency;
  std::optional<std::string> StaticPodURL;
  std::optional<std::string> Address;
  std::optional<std::string> HairpinMode;
  // An out-of-range number such as 3000000000 is rejected on read rather than wrapped, since it
  // exceeds int32_t.
  std::optional<int32_t> MaxPods;
  std::optional<bool> ProtectKernelDefaults;
  std::optional<std::string> TLSMinVersion;
  std::optional<bool> RotateCertificates;
  std::optional<bool> ServerTLSBootstrap;
  std::optional<ResourceChangeDetectionStrategy> ConfigMapAndSecretChangeDetectionStrategy;
  std::optional<util::Duration> NodeStatusUpdateFrequency;
  std::optional<std::string> CgroupDriver;

  bool operator==(const Kubelet&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // Keys here are camelCase, unlike the lowercase keys of the other item records.
    v.Field("ReservedSystemCPUs", "reservedSystemCPUs", self.ReservedSystemCPUs, util::kOmitEmpty);
    v.Field("CPUManagerPolicy", "cpuManagerPolicy", self.CPUManagerPolicy, util::kOmitEmpty);
    v.Field("CPUManagerPolicyOptions", "cpuManagerPolicyOptions", self.CPUManagerPolicyOptions, util::kOmitEmpty);
    v.Field("SystemReserved", "systemReserved", self.SystemReserved, util::kOmitEmpty);
    v.Field("TopologyManagerPolicy", "topologyManagerPolicy", self.TopologyManagerPolicy, util::kOmitEmpty);
    v.Field("FeatureGates", "featureGates", self.FeatureGates, util::kOmitEmpty);
    v.Field("MemoryManagerPolicy", "memoryManagerPolicy", self.MemoryManagerPolicy, util::kOmitEmpty);
    v.Field("ReservedMemory", "reservedMemory", self.ReservedMemory, util::kOmitEmpty);
    v.Field("EnableProfilingHandler", "enableProfilingHandler", self.EnableProfilingHandler, util::kOmitEmpty);
    v.Field("EnableServer", "enableServer", self.EnableServer, util::kOmitEmpty);
    v.Field("StaticPodPath", "staticPodPath", self.StaticPodPath, util::kOmitEmpty);
    v.Field("SyncFrequency", "syncFrequency", self.SyncFrequency, util::kOmitEmpty);
    v.Field("FileCheckFrequency", "fileCheckFrequency", self.FileCheckFrequency, util::kOmitEmpty);
    v.Field("HTTPCheckFrequency", "httpCheckFrequency", self.HTTPCheckFrequency, util::kOmitEmpty);
    v.Field("StaticPodURL", "staticPodURL", self.StaticPodURL, util::kOmitEmpty);
    v.Field("Address", "address", self.Address, util::kOmitEmpty);
    v.Field("HairpinMode", "hairpinMode", self.HairpinMode, util::kOmitEmpty);
    v.Field("MaxPods", "maxPods", self.MaxPods, util::kOmitEmpty);
    v.Field("ProtectKernelDefaults", "protectKernelDefaults", self.ProtectKernelDefaults, util::kOmitEmpty);
    v.Field("TLSMinVersion", "tlsMinVersion", self.TLSMinVersion, util::kOmitEmpty);
    v.Field("RotateCertificates", "rotateCertificates", self.RotateCertificates, util::kOmitEmpty);
    v.Field("ServerTLSBootstrap", "serverTLSBootstrap", self.ServerTLSBootstrap, util::kOmitEmpty);
    v.Field("ConfigMapAndSecretChangeDetectionStrategy", "configMapAndSecretChangeDetectionStrategy",
            self.ConfigMapAndSecretChangeDetectionStrategy, util::kOmitEmpty);
    v.Field("NodeStatusUpdateFrequency", "nodeStatusUpdateFrequency", self.NodeStatusUpdateFrequency,
            util::kOmitEmpty);
    v.Field("CgroupDriver", "cgroupDriver", self.CgroupDriver, util::kOmitEmpty);
  }
};

struct NodeConfigItemSpec {
  std::map<std::string, std::string> NodeConfigSelector;  // null when empty
  // Priority is unsigned: a negative JSON number is a read error, and 0 is left out when writing.
  uint32_t Priority = 0;
  std::string KubeVersion;
  std::vector<Repo> Repositories;
  std::vector<Package> Packages;
  std::vector<File> Files;
  // The single-record sections are optionals: absent means the key is left out, while a present
  // but empty record writes as {}.
  std::optional<v1beta2::NTP> NTP;
  std::vector<Certificate> Certificates;
  std::optional<ContainerRuntimeConfig> RuntimeCfg;
  std::vector<KernelArgument> KernelArguments;
  std::vector<KernelModule> KernelModules;
  std::optional<v1beta2::Sysctl> Sysctl;
  std::vector<SystemdUnitConfig> SystemdUnits;
  std::vector<User> Users;
  std::optional<v1beta2::Swap> Swap;
  std::optional<v1beta2::Iptables> Iptables;
  std::optional<v1beta2::Selinux> Selinux;
  std::optional<v1beta2::KubeCerts> KubeCerts;
  std::optional<v1beta2::Kubelet> Kubelet;

  bool operator==(const NodeConfigItemSpec&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("NodeConfigSelector", "nodeconfigselector", self.NodeConfigSelector);
    v.Field("Priority", "priority", self.Priority, util::kOmitEmpty);
    v.Field("KubeVersion", "kubeversion", self.KubeVersion, util::kOmitEmpty);
    v.Field("Repositories", "repositories", self.Repositories, util::kOmitEmpty);
    v.Field("Packages", "packages", self.Packages, util::kOmitEmpty);
    v.Field("Files", "files", self.Files, util::kOmitEmpty);
    v.Field("NTP", "ntp", self.NTP, util::kOmitEmpty);
    v.Field("Certificates", "certificates", self.Certificates, util::kOmitEmpty);
    v.Field("RuntimeCfg", "runtimecfg", self.RuntimeCfg, util::kOmitEmpty);
    v.Field("KernelArguments", "kernelarguments", self.KernelArguments, util::kOmitEmpty);
    v.Field("KernelModules", "kernelmodules", self.KernelModules, util::kOmitEmpty);
    v.Field("Sysctl", "sysctl", self.Sysctl, util::kOmitEmpty);
    v.Field("SystemdUnits", "systemdunits", self.SystemdUnits, util::kOmitEmpty);
    v.Field("Users", "users", self.Users, util::kOmitEmpty);
    v.Field("Swap", "swap", self.Swap, util::kOmitEmpty);
    v.Field("Iptables", "iptables", self.Iptables, util::kOmitEmpty);
    v.Field("Selinux", "selinux", self.Selinux, util::kOmitEmpty);
    v.Field("KubeCerts", "kubecerts", self.KubeCerts, util::kOmitEmpty);
    v.Field("Kubelet", "kubelet", self.Kubelet, util::kOmitEmpty);
  }
};

struct NodeConfigItemStatus {
  std::vector<std::string> SelectedNodes;
  std::vector<std::string> UpdatedNodes;
  bool Ready = false;

  bool operator==(const NodeConfigItemStatus&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // Serialised as "selectednodeconfigs" and "updatednodeconfigs", which differ from the field
    // names.
    v.Field("SelectedNodes", "selectednodeconfigs", self.SelectedNodes, util::kOmitEmpty);
    v.Field("UpdatedNodes", "updatednodeconfigs", self.UpdatedNodes, util::kOmitEmpty);
    v.Field("Ready", "ready", self.Ready, util::kOmitEmpty);
  }
};

struct NodeConfigItem {
  v1beta2::TypeMeta TypeMeta;
  v1beta2::ObjectMeta ObjectMeta;
  NodeConfigItemSpec Spec;
  NodeConfigItemStatus Status;

  bool operator==(const NodeConfigItem&) const = default;
  // As with NodeConfig, the default copy already duplicates every nested list, map and JSON value.
  NodeConfigItem DeepCopy() const { return *this; }
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // Same layout as NodeConfig: inline kind and apiVersion, then metadata, spec and status.
    meta::KindFields(v, self);
  }
};

struct NodeConfigItemList {
  v1beta2::TypeMeta TypeMeta;
  v1beta2::ListMeta ListMeta;
  // Through ListFields an empty Items is written as null, as in NodeConfigList.
  std::vector<NodeConfigItem> Items;

  bool operator==(const NodeConfigItemList&) const = default;
  NodeConfigItemList DeepCopy() const { return *this; }
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    meta::ListFields(v, self);
  }
};

// Type headers of the four kinds.
inline TypeMeta NodeConfigTypeMeta() { return {.Kind = KindNodeConfig, .APIVersion = GroupVersion}; }
// Designated initialisers must follow member order, so Kind comes before APIVersion as declared in
// TypeMeta.
inline TypeMeta NodeConfigListTypeMeta() { return {.Kind = KindNodeConfigList, .APIVersion = GroupVersion}; }
inline TypeMeta NodeConfigItemTypeMeta() { return {.Kind = KindNodeConfigItem, .APIVersion = GroupVersion}; }
inline TypeMeta NodeConfigItemListTypeMeta() { return {.Kind = KindNodeConfigItemList, .APIVersion = GroupVersion}; }

}  // namespace apis::v1beta2
