// Host checks of one node: system, hardware, host name, Kubernetes, ports, disks, sudo.
#include <string>
#include <string_view>

#include "nodeconfig/cluster_node.h"
#include "nodeconfig/os_support.h"
#include "util/format.h"
#include "util/text.h"
#include "validator/validator.h"

namespace nodeconfig {

namespace {

const char kRootPath[] = "/";
const char kRawfilePath[] = "/var/csi/rawfile/";

std::string Decimal(uint64_t n) { return std::to_string(n); }

// Blanks, tabs, line breaks and other control characters.
bool HasBlankOrControl(const std::string& s) {
  for (unsigned char c : s) {
    // Bytes up to 0x20 (space included) and 0x7f count; bytes of 0x80 and above, such as UTF-8
    // letters, pass.
    if (c <= 0x20 || c == 0x7f) return true;
  }
  return false;
}

// The leading "digits.digits.digits" of a kernel release ("5.15.0" of "5.15.0-91-generic"),
// or "" without one. Scanned by hand: a regular expression recurses once per character
// and a report with a long version would overflow the stack.
std::string KernelVersionPrefix(const std::string& kernel) {
  size_t i = 0;
  for (int part = 0; part < 3; ++part) {
    if (part > 0) {
      if (i >= kernel.size() || kernel[i] != '.') return "";
      ++i;
    }
    const size_t start = i;
    while (i < kernel.size() && kernel[i] >= '0' && kernel[i] <= '9') ++i;
    if (i == start) return "";
  }
  return kernel.substr(0, i);
}

}  // namespace

util::Error ClusterNode::Check(bool strict) {
  // A node without a type fails at once, before any other check.
  if (Type.empty()) return util::Error::New("не задан тип узла");
  // The management address labels every message; it may differ from the address the agent
  // reported.
  const std::string addr = Exec()->GetManagementAddr();
  const NodeRequirements req = RequirementsFor(Type);
  util::ErrorList errs;
  // Strict checks are always computed; only their inclusion depends on strict.
  auto strictAdd = [&](util::Error e) {
    if (strict) errs.add(std::move(e));
  };

  // System, host-name character, Kubernetes and port failures are added whether strict is set or
  // not.
  if (auto err = CheckOperatingSystem(OperatingSystem, OperatingSystemRelease, Architecture, KernelVersion))
    errs.add(util::Errorf("узел %s - ошибка проверки операционной системы %s, %w", addr, OperatingSystem, err));
  // Memory, cores, host-name syntax and free space are the strict checks. A template's minimums
  // are all zero, so its non-negative memory and core counts always pass.
  if (Memory < req.Memory) strictAdd(util::Errorf("узел %s - недостаточно оперативной памяти %d", addr, Memory));
  if (CPUCores < req.CPUCores) strictAdd(util::Errorf("узел %s - недостаточно ядер процессора %d", addr, CPUCores));
  // The host name goes verbatim into generated files such as haproxy.cfg, where a blank
  // or a line break would change their content: refused whether strict or not.
  if (HasBlankOrControl(Hostname)) {
    errs.add(util::Errorf("узел %s - имя хоста %q содержит пробелы или управляющие символы", addr, Hostname));
  } else if (validator::ValidateNodeAddress(Hostname)) {
    strictAdd(util::Errorf("узел %s - некорректное имя хоста", addr));
  }

  util::Error kube;
  // A running service takes precedence, so a node with both problems reports only the running
  // service.
  if (KubeStatus.ServiceRunning)
    kube = util::Error::New("запущен один из сервисов Kubernetes, проверьте узел");
  else if (KubeStatus.ConfigPresent)
    kube = util::Error::New("на узле присутствует конфигурация Kubernetes, проверьте узел");
  if (kube) errs.add(util::Errorf("узел %s - ошибка проверки сервисов Kubernetes %w", addr, kube));

  if (auto err = CheckFreePorts(Ports)) errs.add(util::Errorf("узел %s - ошибка проверки свободных портов %w", addr, err));
  if (auto err = CheckFreeSpace(Type, Disks))
    strictAdd(util::Errorf("узел %s - ошибка проверки свободного места на файловой системе %w", addr, err));

  // All collected failures come back wrapped in one error; with none, the result is a null error.
  if (errs.empty()) return util::Error();
  return util::Errorf("ошибки проверки конфигурации узла: %w", errs.take());
}

util::Error ClusterNode::CheckOperatingSystem(const std::string& name, const std::string& release,
                                              const std::string& arch, const std::string& kernel) const {
  const auto& table = SupportedSystems();
  auto it = table.find(name);
  if (it == table.end()) return util::Errorf("неподдерживаемая операционная система %s", name);
  const auto& os = it->second;
  // This is regex_search, not a full match, so the pattern may match any part of the release; an
  // empty pattern or architecture in the table accepts any value.
  if (!os.releasePattern.empty() && !std::regex_search(release, os.release))
    return util::Errorf("неподдерживаемый релиз %s операционной системы %s", release, name);
  if (!os.arch.empty() && os.arch != arch)
    return util::Errorf("неподдерживаемая архитектура %s операционной системы %s", arch, name);
  const std::string prefix = KernelVersionPrefix(kernel);
  if (prefix.empty()) return util::Errorf("некорректная версия ядра %s", kernel);
  auto version = ParseVersion(prefix);
  if (!version) return util::Errorf("некорректная версия ядра %s", kernel);
  // Only the numeric prefix reaches the constraint, so "5.15.0-91-generic" is checked as 5.15.0.
  if (!os.kernelConstraint.Check(*version)) return util::Errorf("неподдерживаемое ядро %s", kernel);
  return util::Error();
}

util::Error ClusterNode::CheckFreePorts(const std::vector<Port>& ports) const {
  util::ErrorList errs;
  for (const auto& port : ports) {
    for (int64_t required : RequiredFreePorts) {
      // The break keeps one error per reported port, but a port reported twice yields two errors.
      if (port.Number == required) {
        errs.add(util::Errorf("порт %s уже используется", std::to_string(port.Number)));
        break;
      }
    }
  }
  return errs.take();
}

util::Error ClusterNode::CheckFreeSpace(const NodeType& type, const std::vector<Disk>& disks) const {
  const NodeRequirements req = RequirementsFor(type);
  std::vector<DiskRequirements> wanted = {{kRootPath, req.RootFree, 0}};
  // The rawfile check needs both a worker type and a rawfile minimum.
  if (type == NodeTypeWorker && req.RawfileFree) wanted.push_back({kRawfilePath, *req.RawfileFree, 0});
  util::ErrorList errs;
  for (auto& w : wanted) {
    auto free = GetFreeSpace(disks, w.MountPoint);
    // A lookup failure ends the check at once and returns only that error, discarding shortfalls
    // already collected.
    if (!free) return free.error();
    w.Free = *free;
    if (w.Free < w.Required)
      errs.add(util::Errorf("недостаточно места на фс %s -  нужно: %sГб, свободно: %sГб", w.MountPoint,
                            Decimal(w.Required >> 30), Decimal(w.Free >> 30)));
  }
  return errs.take();
}

util::Expected<uint64_t> ClusterNode::GetFreeSpace(const std::vector<Disk>& disks, const std::string& path) const {
  static const util::Error noInfo = util::Error::New("no disk info");
  // Without any disk data nothing is assumed, and the lookup fails.
  if (disks.empty()) return noInfo;
  std::string current = path.empty() ? std::string(kRootPath) : path;
  while (true) {
    for (const auto& d : disks)
      if (d.MountPoint == current) return d.Free;
    if (current == kRootPath) return noInfo;
    const size_t cut = current.rfind('/');
    // Walks up one component per pass: "/var/csi/rawfile/" tries itself, then "/var/csi/rawfile",
    // "/var/csi", "/var" and "/". The first listed mount point equal to a candidate wins, and a
    // miss at "/" ends the walk.
    current = (cut == std::string::npos || cut == 0) ? std::string(kRootPath) : current.substr(0, cut);
  }
}

util::Error ClusterNode::CheckSudo(const util::Context& ctx) {
  // Only success is cached; each failing call runs the command again.
  if (hasSudo_) return util::Error();
  auto res = Exec()->ExecuteShellCommand(ctx, "sudo uname -s");
  if (!res.error) {
    hasSudo_ = true;
    return util::Error();
  }
  const std::string& text = res.error.message();
  std::vector<util::Error> causes = {res.error};
  // Causes are found by matching the error text. ErrSudoRights is always appended last, after any
  // more specific cause, so callers can test for each one by identity.
  if (text.find("unable to resolve host") != std::string::npos) causes.push_back(ErrSudoIncorrectHost);
  // sudo without a terminal says "a password is required" instead of prompting "password for".
  if (text.find("password for") != std::string::npos || text.find("a password is required") != std::string::npos)
    causes.push_back(ErrSudoRequirePass);
  causes.push_back(ErrSudoRights);
  return util::Errorf("ошибка проверки прав пользователя: %w", util::Error::List(std::move(causes)));
}

util::Error ClusterNode::CheckInstalledPackages(const util::Context& ctx, const std::vector<std::string>& names) {
  // The names are shell-quoted and passed in one dpkg call, which fails if any of them is not
  // installed; its error comes back as a one-item list.
  if (names.empty()) return util::Error();
  std::vector<std::string> quoted;
  for (const auto& n : names) quoted.push_back(util::ShellQuote(n));
  auto res = Exec()->ExecuteShellCommand(ctx, "dpkg -s " + util::Join(quoted, " "));
  if (res.error) return util::Error::List({res.error});
  return util::Error();
}

util::Error ClusterNode::ExecuteCommandAndCheckErrorsInOutput(const util::Context& ctx, const std::string& command) {
  auto res = Exec()->ExecuteShellCommand(ctx, command);
  if (res.error) return util::Errorf("ошибка выполнения комманды %s: %w", command, res.error);
  // The test is case-sensitive, so "error" in lower case passes; a match puts the full output into
  // the message.
  if (res.output.find("Error") != std::string::npos)
    return util::Errorf("ошибка выполнения комманды %s: %s", command, res.output);
  return util::Error();
}

util::Error ClusterNode::Reset(const util::Context& ctx, const Sleeper& sleep) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  struct Step {
    milliseconds pause;
    const char* command;
  };
  // Each pause comes before its command: 15 s after kubeadm reset before /etc/kubernetes is
  // removed, and 5 s before containers are removed.
  static const Step steps[] = {
      {milliseconds(1), "sudo kubeadm reset -f"},    {seconds(15), "sudo rm -rf /etc/kubernetes"},
      {seconds(5), "sudo crictl rm -a"},             {milliseconds(1), "sudo crictl rmi -a"},
      {milliseconds(1), "sudo rm -rf /var/csi/rawfile"}, {milliseconds(1), "sudo reboot"},
  };
  // The returned holder keeps the connection until Reset returns, including on the early error
  // returns.
  const auto held = Exec()->HoldConnection();  // the steps over one connection, to the reboot
  bool first = true;
  for (const auto& step : steps) {
    // A cancelled context stops the sequence between steps, so a reset can end part way through.
    if (auto err = sleep(ctx, step.pause)) return err;
    // Before the reboot: the SSH account's temporary copies an earlier run killed
    // outright left behind (the cluster's keys and tokens may be among them).
    if (std::string_view(step.command) == "sudo reboot")
      (void)Exec()->ExecuteShellCommand(ctx, hostinterface::RemoveStaleStagingCommand());
    // Errors of the steps after the first are dropped, so a failing crictl or rm still leads to
    // the reboot.
    util::Error err = ExecuteCommandAndCheckErrorsInOutput(ctx, step.command);
    if (first && err) return err;  // without a reset kubeadm the rest is pointless
    first = false;
  }
  return util::Error();
}

}  // namespace nodeconfig
