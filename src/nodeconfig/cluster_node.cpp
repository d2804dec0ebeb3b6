/*
 * Implements the small parts of ClusterNode and its helpers: dotted-address formatting, per-type
 * minimums, an interruptible sleep, lazy creation of the executor and the UUID form of MachineID.
 */
#include "nodeconfig/cluster_node.h"

#include <thread>

#include "hostlocal/local_linux_host.h"
#include "util/format.h"
#include "util/interrupt.h"
#include "util/text.h"
#include "validator/ipaddr.h"

namespace nodeconfig {

const util::Error ErrSudoRights = util::Error::New("недостаточно прав");
const util::Error ErrSudoRequirePass = util::Error::New("sudo требует пароль пользователя");
const util::Error ErrSudoIncorrectHost = util::Error::New("некорректное имя хоста в /etc/host");

namespace {
// 60 × 2^30 bytes, used as the root and rawfile minimum.
constexpr uint64_t kGiB60 = 64424509440ULL;
}  // namespace

std::string IPv4Net::IP() const { return Address ? validator::FormatIPv4(*Address) : std::string(); }

std::string IPv4Net::MaskString() const { return Mask ? validator::FormatIPv4(*Mask) : std::string(); }

std::optional<std::array<uint8_t, 4>> IPv4Net::ParseDotted(const std::string& text) {
  return validator::ParseDottedQuad(text, false);
}

NodeRequirements RequirementsFor(const NodeType& type) {
  if (type == NodeTypeMaster) return {1792, 2, kGiB60, std::nullopt};
  if (type == NodeTypeWorker) return {7936, 4, kGiB60, kGiB60};
  return {};  // "template" and unknown types
}

// Sleeps in slices of at most 100 ms and checks the context before each one, so 250 ms sleeps 100,
// 100 and 50; a context that is already done fails even with a zero duration.
util::Error RealSleep(const util::Context& ctx, std::chrono::milliseconds d) {
  const auto end = std::chrono::steady_clock::now() + d;
  while (true) {
    // An interrupt signal yields ErrInterrupted; any other ending of the context gives a plain
    // error.
    if (ctx.Done()) return util::InterruptSignal() ? util::ErrInterrupted : util::Error::New("операция прервана");
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return util::Error();
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(100)));
  }
}

hostinterface::HostExecPtr ClusterNode::Exec() {
  // The executor is stored, so every later call, and any copy made afterwards, shares it.
  if (!exec_) exec_ = std::make_shared<hostlocal::LocalLinuxHost>();
  return exec_;
}

std::string ClusterNode::GetUUID() const {
  if (MachineID.size() != 32) return "";
  // E.g. "0123456789abcdef0123456789abcdef" becomes "01234567-89ab-cdef-0123-456789abcdef".
  return util::Sprintf("%s-%s-%s-%s-%s", MachineID.substr(0, 8), MachineID.substr(8, 4), MachineID.substr(12, 4),
                       MachineID.substr(16, 4), MachineID.substr(20, 12));
}

}  // namespace nodeconfig
