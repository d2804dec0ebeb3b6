/*
 * Turns user-supplied paths into clean absolute ones and checks what a path points to. CleanPath
 * works on the text alone, never touching the disk; JoinPath and GetAbsolutePath build on it, the
 * latter adding the home directory for '~' and the current directory for relative paths.
 * CheckPathExist stats a path and compares its kind with what the caller needs.
 */
#include "clusterconfig/cluster_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "clusterconfig/cluster_file_io.h"
#include "util/file.h"
#include "util/format.h"
#include "util/text.h"

namespace clusterconfig {

std::string CleanPath(const std::string& path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::vector<std::string> out;
  size_t leadingDotDots = 0;  // ".." kept at the start of a relative path
  for (const auto& part : util::Split(path, "/")) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." removes only elements after the kept leading ones and is dropped at the root:
      // "a/../../b" gives "../b", "/.." gives "/".
      if (out.size() > leadingDotDots) {
        out.pop_back();
      } else if (!rooted) {
        out.push_back("..");
        ++leadingDotDots;
      }
      continue;
    }
    out.push_back(part);
  }
  std::string joined = util::Join(out, "/");
  if (rooted) return "/" + joined;
  return joined.empty() ? "." : joined;
}

std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty() && b.empty()) return "";
  if (a.empty()) return CleanPath(b);
  if (b.empty()) return CleanPath(a);
  return CleanPath(a + "/" + b);
}

util::Expected<std::string> GetAbsolutePath(const std::string& path) {
  // An absolute path comes back as given, without cleaning.
  if (util::HasPrefix(path, "/")) return path;
  std::string p = path;
  if (p.find('~') != std::string::npos) {
    p = CleanPath(p);
    // "~/x" cleans to "~/x", loses its '~' and is joined as "/x" to the home directory.
    if (util::HasPrefix(p, "~")) p.erase(0, 1);
    const std::string home = util::HomeDir();
    if (home.empty()) return util::Errorf("ошибка получения домашней директории пользователя");
    p = JoinPath(home, p);
  }
  if (util::HasPrefix(p, "/")) return CleanPath(p);
  auto cwd = CurrentDir();
  if (!cwd) return util::Errorf("ошибка получения домашней директории пользователя");
  return JoinPath(*cwd, p);
}

util::Error CheckPathExist(const std::string& path, bool mustBeDir) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    const int err = errno;
    return util::Errorf("ошибка чтения файла по пути %s: %w", path, ErrnoError("stat", path, err));
  }
  if (S_ISDIR(st.st_mode) != mustBeDir) return util::Errorf("ошибка проверки типа по пути %s", path);
  return {};
}

}  // namespace clusterconfig
