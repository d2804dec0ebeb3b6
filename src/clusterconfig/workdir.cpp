// The work directory of a cluster.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "clusterconfig/cluster.h"
#include "clusterconfig/cluster_file_io.h"
#include "clusterconfig/workdir.h"
#include "util/format.h"
#include "util/text.h"

namespace clusterconfig {

util::Error MkdirAll(const std::string& path, mode_t mode) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return ErrnoError("mkdir", path, ENOTDIR);
  }
  std::string prefix;
  for (const auto& part : util::Split(path, "/")) {
    prefix += part;
    if (!part.empty() && mkdir(prefix.c_str(), mode) != 0) {
      const int err = errno;
      if (err != EEXIST) return ErrnoError("mkdir", prefix, err);
      if (stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ErrnoError("mkdir", prefix, ENOTDIR);
    }
    prefix += "/";
  }
  return {};
}

util::Error Cluster::SetupWorkDir(const std::string& base, bool removeOld) {
  auto cwd = CurrentDir();
  if (!cwd) return util::Errorf("ошибка получения рабочей директории: %w", cwd.error());
  std::string dir;
  if (base.empty()) {
    dir = JoinPath(*cwd, "." + GetClusterName());
  } else if (!util::HasPrefix(base, "/")) {
    dir = JoinPath(*cwd, base);
  } else {
    dir = base;
  }
  if (auto err = MkdirAll(dir, workDirPermissions)) {
    return util::Errorf("ошибка создания рабочей директории кластера по пути %s: %w", dir, err);
  }
  if (removeOld) {
    for (const char* name : {"clusterconfig.yaml", "clusteradmin.conf", ClusterConfigFileName}) {
      const std::string file = JoinPath(dir, name);
      if (unlink(file.c_str()) != 0 && errno != ENOENT) {
        const int err = errno;
        return util::Errorf("ошибка удаления файла %s: %w", file, ErrnoError("remove", file, err));
      }
    }
  }
  workDir = dir;
  return {};
}

}  // namespace clusterconfig
