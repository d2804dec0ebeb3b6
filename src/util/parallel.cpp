/*
 * Runs n indexed calls at once, one thread each, running a call on the caller's thread when its
 * thread cannot be created, then joins every thread.
 */
#include "util/parallel.h"

#include <system_error>
#include <thread>
#include <vector>

namespace util {

void RunEach(size_t n, const std::function<void(size_t)>& work) {
  if (n == 1) {
    work(0);
    return;
  }
  std::vector<std::thread> running;
  running.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    try {
      running.emplace_back(work, i);
    } catch (const std::system_error&) {
      work(i);
    }
  }
  for (auto& t : running) t.join();
}

}  // namespace util
