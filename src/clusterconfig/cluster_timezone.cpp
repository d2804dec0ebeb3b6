// Time-zone names checked against the system's time-zone database.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "clusterconfig/cluster_timezone.h"
#include "util/format.h"
#include "util/text.h"

namespace clusterconfig {

namespace {

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  // Any realpath failure, a missing file included, gives "", which CheckTimeZoneName treats as
  // unknown.
  if (realpath(path.c_str(), buf) == nullptr) return "";
  return buf;
}

// Regular file that starts with the TZif magic.
bool IsTzifFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  char magic[4] = {};
  // A directory fails S_ISREG, and a file shorter than four bytes fails the read.
  const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && read(fd, magic, sizeof(magic)) == 4 &&
                  std::string(magic, 4) == "TZif";
  close(fd);
  return ok;
}

}  // namespace

util::Error CheckTimeZoneName(const std::string& root, const std::string& zone) {
  const util::Error unknown = util::Errorf("неизвестный часовой пояс %q", zone);
  if (zone.empty() || zone[0] == '/' || zone.find('\0') != std::string::npos) return unknown;
  for (const auto& part : util::Split(zone, "/")) {
    // Names are vetted as text first, so "../etc" or "a//b" fail before the file system is
    // touched.
    if (part.empty() || part == "." || part == "..") return unknown;
  }
  const std::string realRoot = RealPath(root);
  const std::string realZone = RealPath(root + "/" + zone);
  // Comparing resolved paths refuses zones that leave the root through links; the added "/" keeps
  // a sibling such as "<root>2/x" from matching.
  if (realRoot.empty() || realZone.empty() || !util::HasPrefix(realZone, realRoot + "/")) return unknown;
  if (!IsTzifFile(realZone)) return unknown;
  return {};
}

}  // namespace clusterconfig
