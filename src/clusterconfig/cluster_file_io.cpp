/*
 * Reads the working directory and whole files through POSIX calls, reporting each failure through
 * ErrnoError with the call, the path and errno.
 */
#include "clusterconfig/cluster_file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "util/format.h"

namespace clusterconfig {

util::Expected<std::string> CurrentDir() {
  std::vector<char> buf(4096);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return ErrnoError("getwd", ".", errno);
    // Grows only when the path does not fit: 4096, then 8192, and so on.
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

util::Expected<std::string> ReadFileBytes(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrnoError("open", path, errno);
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      // errno is saved before close, which may overwrite it.
      close(fd);
      return ErrnoError("read", path, err);
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return data;
}

}  // namespace clusterconfig
