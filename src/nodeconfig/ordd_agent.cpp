// The node agent on one node: installation, the host report, configuration and status.
#include <sstream>

#include "nodeconfig/cluster_node.h"
#include "nodeconfig/ordd_package.h"
#include "apis/json/codec.h"
#include "util/format.h"
#include "util/text.h"

namespace nodeconfig {

namespace {

// Builds the command whose output parseOrddVersion reads; it is used both to detect an agent
// already on the node and to read the version back after installation.
std::string VersionCommand() { return util::Sprintf("%s version", OrddBinary); }

std::string TrimLineFeeds(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == '\n' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == '\n' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

}  // namespace

util::Error ClusterNode::DeployOrddPackage(const util::Context& ctx, const std::string& version,
                                           const std::string& registry) {
  // orddDeployed_ is set only after a full successful pass, so a later call on the same node
  // returns at once, while a failed call can be retried.
  if (orddDeployed_) return util::Error();
  // An empty version or "latest" becomes OrddLatestVersion; any other text goes on unchanged to
  // OrddPackageFor, which checks its characters.
  const std::string wanted = (version.empty() || version == "latest") ? std::string(OrddLatestVersion) : version;
  auto exec = Exec();
  const auto held = exec->HoldConnection();  // the steps below, one after another, over one connection

  auto installed = exec->ExecuteShellCommand(ctx, VersionCommand());
  if (!installed.error) {
    const std::string current = parseOrddVersion(installed.output);
    const std::string recorded = RecordedOrddVersion();
    // The installed agent is kept when its version equals the version argument as given, or the
    // version recorded earlier in this run. For an empty or "latest" argument, only the recorded
    // version can match.
    if (!current.empty() && (current == version || (!recorded.empty() && current == recorded))) return util::Error();
  }

  (void)exec->ExecuteShellCommand(ctx, "sudo systemctl stop ordand");  // the agent may not be installed yet

  // The sed command deletes every line except the ID= line and strips its key, so "ID=ubuntu"
  // prints "ubuntu".
  auto osRelease = exec->ExecuteShellCommand(ctx, "sed '/^ID=/!d; s/ID=//' /etc/os-release");
  if (osRelease.error) {
    // A connection failure is recognised by its message text and returned unwrapped, so the caller
    // sees it exactly as the executor reported it.
    if (osRelease.error.message().find("ошибка подключения к узлу") != std::string::npos) return osRelease.error;
    return util::Errorf("не удалось определить ОС узла: %w", osRelease.error);
  }
  const std::string osID = util::ReplaceAll(TrimLineFeeds(osRelease.output), "\"", "");
  auto src = OrddPackageFor(osID, wanted, registry);
  if (!src) return src.error();

  if (auto err = DownloadOrddPackageToNode(ctx, exec, *src)) return err;

  // The target path is shell-quoted once here and used by both installers below.
  const std::string target = util::ShellQuote(src->target);
  if (src->deb) {
    if (auto res = exec->ExecuteShellCommand(ctx, "sudo apt-get -y update"); res.error)
      return util::Errorf("не удалось обновить список пакетов: %w", res.error);
    // The package is installed from its local path on the node after the package list is
    // refreshed, so apt can resolve its dependencies.
    if (auto res = exec->ExecuteShellCommand(ctx, util::Sprintf("sudo apt-get -y install -f %s", target)); res.error)
      return util::Errorf("не удалось установить пакет: %w", res.error);
  } else {
    if (auto res = exec->ExecuteShellCommand(ctx, util::Sprintf("sudo yum install -y %s", target)); res.error)
      return util::Errorf("не удалось установить пакет: %w", res.error);
  }

  // Only the first installation in a run reads the version back and records it; later nodes
  // compare against it in the skip check above.
  if (RecordedOrddVersion().empty()) {
    auto res = exec->ExecuteShellCommand(ctx, VersionCommand());
    if (res.error) return util::Errorf("ошибка получения версии ordd: %w", res.error);
    SetRecordedOrddVersion(parseOrddVersion(res.output));
  }
  orddDeployed_ = true;
  return util::Error();
}

util::Error ClusterNode::GetNodeInfo(const util::Context& ctx) {
  auto exec = Exec();
  if (exec->GetManagementAddr().empty()) return util::Error::New("не задан адрес подключения к узлу");
  auto res = exec->ExecuteShellCommand(ctx, "sudo ordd node info");
  // A failed command or an empty output are both reported as errors; only non-empty output is
  // parsed.
  if (!res.error && !res.output.empty()) return ParseOrddStatus(res.output);
  util::Error cause = res.error ? res.error : util::Error::New("пустой ответ ordd");
  return util::Errorf("ошибка получения информации об узле %w", cause);
}

util::Error ClusterNode::ParseOrddStatus(const std::string& output) {
  HostInfo info;
  // On a parse failure the raw output is appended to the error and no field of the node changes.
  if (auto err = apis::json::Unmarshal(output, info)) return util::Errorf("ошибка парсинга json: %w\n%s", err, output);
  // After a successful parse, every field listed below is overwritten, even when the report leaves
  // it empty.
  Architecture = info.Architecture;
  Hostname = info.Hostname;
  Memory = info.Memory;
  CPUCores = info.CPUCores;
  RootVolumeSize = info.RootVolumeSize;
  IPv4.Address = IPv4Net::ParseDotted(info.IPv4addr);
  IPv4.Mask = IPv4Net::ParseDotted(info.NetMask);
  EthernetInterface = info.EthernetInterface;
  OperatingSystem = info.OperatingSystem;
  OperatingSystemRelease = info.OperatingSystemRelease;
  KernelVersion = info.KernelVersion;
  MachineID = info.MachineID;
  Disks = info.Disks;
  KubeStatus = info.KubernetesStatus;
  Ports = info.Ports;
  return util::Error();
}

util::Error ClusterNode::PrepareNodeWithORDD(const util::Context& ctx, const std::string& config,
                                             const StatusPolling& polling) {
  if (config.empty()) return util::Error::New("некорректная конфигурация");
  auto exec = Exec();
  const auto held = exec->HoldConnection();  // the writes and the status polls over one connection
  std::istringstream in(config);
  // "ordd setup" below reads this file, so it must be written first; it is written as root, mode
  // 0600.
  if (auto err = exec->WriteFile(ctx, true, in, OrddConfigPath, 0600))
    return util::Errorf("ошибка записи конфигурации ordd: %w", err);
  if (auto err = ExecuteCommandAndCheckErrorsInOutput(ctx, "sudo ordd setup")) return err;

  const auto start = std::chrono::steady_clock::now();
  std::chrono::milliseconds waited(0);
  // "synched" ends the loop and "syncFailed" fails at once. Any other output, or a failed status
  // command, waits for another round.
  while (true) {
    auto res = exec->ExecuteShellCommand(ctx, "sudo ordd node status");
    if (!res.error) {
      const std::string status = util::TrimSpace(res.output);
      if (status == "syncFailed") return util::Error::New("ошибка подготовки узла. Детали в логах ordand на узле");
      if (status == "synched") break;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The larger of the summed intervals and the wall time is used, so slow status commands count
    // too. With Interval 5s and Limit 60s, polls run at 0, 5, …, 60s; after the 60s poll, 65 > 60
    // ends the wait.
    if (std::max(waited, elapsed) + polling.Interval > polling.Limit)
      return util::Errorf("превышено время ожидания подготовки узла %s агентом ordd: %s", exec->GetManagementAddr(),
                          util::Duration{std::chrono::duration_cast<std::chrono::nanoseconds>(polling.Limit).count()}.String());
    if (auto err = polling.Sleep(ctx, polling.Interval)) return util::Errorf("ошибка ожидания подготовки узла: %w", err);
    waited += polling.Interval;
  }

  // OperatingSystem is the value set by the last ParseOrddStatus. The result of the containerd
  // restart is ignored, and the restart is bracketed by two ContainerdPause sleeps.
  if (OperatingSystem == "debian" || OperatingSystem == "redos") {
    if (auto err = polling.Sleep(ctx, polling.ContainerdPause)) return util::Errorf("ошибка ожидания подготовки узла: %w", err);
    (void)exec->ExecuteShellCommand(ctx, "sudo systemctl restart containerd");
    if (auto err = polling.Sleep(ctx, polling.ContainerdPause)) return util::Errorf("ошибка ожидания подготовки узла: %w", err);
  }
  return util::Error();
}

}  // namespace nodeconfig
