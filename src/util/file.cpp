/*
 * Resolves the user's home directory and writes files atomically. WriteFileAtomic creates a
 * uniquely named temporary file next to the target, sets its mode, writes and syncs the data, then
 * renames it over the target. Every failure path closes and removes the temporary file. An
 * EmergencyRestorer also removes it if a second signal ends the process at once.
 */
#include "util/file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "util/format.h"
#include "util/interrupt.h"

namespace util {

std::string HomeDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  struct passwd pw {};
  struct passwd* result = nullptr;
  // A fixed 16384-byte buffer; if the entry does not fit, getpwuid_r fails, result stays null and
  // the function returns "".
  std::vector<char> buf(16384);
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir) {
    return result->pw_dir;
  }
  return "";
}

Error ErrnoError(const char* op, const std::string& path, int err) {
  return Error::New(Sprintf("%s %s: %s", op, path, std::strerror(err)));
}

Error WriteFileAtomic(const std::string& path, const std::string& data, mode_t mode, ExistingMode modes) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return ErrnoError("open", path, EISDIR);
    // Only the permission bits are kept, so an existing 0644 file stays 0644 even when mode is
    // 0600.
    if (modes == ExistingMode::Keep) mode = st.st_mode & 07777;
  }
  std::string tmp = path + ".tmp-XXXXXX";
  // mkostemp rewrites the XXXXXX in place, so tmp holds the real name afterwards; being in the
  // target's directory keeps the rename on one filesystem.
  const int fd = mkostemp(tmp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return ErrnoError("open", path, errno);
  // Gone on every way out below; a second signal that ends the process at once takes it too.
  const EmergencyRestorer removeTemporary([tmp] { unlink(tmp.c_str()); });
  auto fail = [&](const char* op) {
    const int err = errno;
    close(fd);
    unlink(tmp.c_str());
    return ErrnoError(op, path, err);
  };
  if (fchmod(fd, mode) != 0) return fail("chmod");
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    done += static_cast<size_t>(n);
  }
  // The data reaches the disk before the rename makes it visible under path.
  if (fsync(fd) != 0) return fail("sync");
  // A failed close is handled apart from fail, which would close fd a second time.
  if (close(fd) != 0) {
    const int err = errno;
    unlink(tmp.c_str());
    return ErrnoError("close", path, err);
  }
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    unlink(tmp.c_str());
    return ErrnoError("rename", path, err);
  }
  return {};
}

}  // namespace util
