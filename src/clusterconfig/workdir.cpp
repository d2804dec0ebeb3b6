// The work directory of a cluster.
#include "clusterconfig/workdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "clusterconfig/cluster.h"
#include "clusterconfig/cluster_file_io.h"
#include "util/format.h"
#include "util/text.h"

namespace clusterconfig {

namespace {

// The files a run writes at the top of the work directory, in the order they are written.
constexpr const char* kRunFiles[] = {"clusterconfig.yaml", ClusterConfigFileName, "haproxy.cfg", "clusteradmin.conf"};

// Attempts at a free name for the subdirectory of one second.
constexpr int kNameAttempts = 100;

// "20240512T101502Z": UTC, so the name does not depend on the time zone settings.
std::string TimeName(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

// A new directory below dir named after `when`, made by this call alone.
util::Expected<std::string> MakeEarlierRunDir(const std::string& dir, std::chrono::system_clock::time_point when) {
  const std::string name = TimeName(when);
  for (int i = 1; i <= kNameAttempts; ++i) {
    const std::string path = JoinPath(dir, i == 1 ? name : util::Sprintf("%s-%d", name, i));
    if (mkdir(path.c_str(), earlierRunDirPermissions) == 0) {
      // The mode is exact whatever the process's umask.
      if (chmod(path.c_str(), earlierRunDirPermissions) != 0) return ErrnoError("chmod", path, errno);
      return path;
    }
    if (errno != EEXIST) return ErrnoError("mkdir", path, errno);
  }
  return ErrnoError("mkdir", JoinPath(dir, name), EEXIST);
}

}  // namespace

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

util::Expected<std::string> SetAsideEarlierRun(const std::string& dir, std::chrono::system_clock::time_point when) {
  std::vector<std::string> present;
  for (const char* name : kRunFiles) {
    const std::string file = JoinPath(dir, name);
    struct stat st {};
    if (lstat(file.c_str(), &st) == 0) {
      present.push_back(name);
    } else if (errno != ENOENT) {
      const int err = errno;
      return util::Errorf("ошибка чтения файла по пути %s: %w", file, ErrnoError("stat", file, err));
    }
  }
  if (present.empty()) return std::string();
  auto aside = MakeEarlierRunDir(dir, when);
  if (!aside) return util::Errorf("ошибка создания директории для файлов прежнего запуска: %w", aside.error());
  // A rename in one directory tree: each file is either in its old place or in the new one.
  for (const auto& name : present) {
    const std::string from = JoinPath(dir, name), to = JoinPath(*aside, name);
    if (rename(from.c_str(), to.c_str()) != 0) {
      const int err = errno;
      return util::Errorf("ошибка переноса файла %s в %s: %w", from, *aside, ErrnoError("rename", from, err));
    }
  }
  return aside;
}

util::Error Cluster::SetupWorkDir(const std::string& base, bool setAsideEarlier) {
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
  // A dry run only learns the path: the directory stays as it is, or absent.
  if (DryRun) {
    workDir = dir;
    return {};
  }
  if (auto err = MkdirAll(dir, workDirPermissions)) {
    return util::Errorf("ошибка создания рабочей директории кластера по пути %s: %w", dir, err);
  }
  if (setAsideEarlier) {
    auto aside = SetAsideEarlierRun(dir, std::chrono::system_clock::now());
    if (!aside) return aside.error();
    if (!aside->empty() && LoggerProxy) LoggerProxy->Info(util::Sprintf("Файлы прежнего запуска перенесены в %s", *aside));
  }
  workDir = dir;
  return {};
}

}  // namespace clusterconfig
