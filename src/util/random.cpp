/*
 * Fills a buffer from the kernel's getrandom, looping because a call may return fewer bytes than
 * asked or be interrupted by a signal.
 */
#include "util/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "util/format.h"

namespace util {

Error SystemRandom(unsigned char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = getrandom(buffer + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errorf("ошибка чтения источника случайных чисел: %s", std::strerror(errno));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace util
