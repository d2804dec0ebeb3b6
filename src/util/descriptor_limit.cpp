/*
 * Lifts the soft open-descriptor limit to the hard one, unless unreadable or already equal.
 */
#include "util/descriptor_limit.h"

#include <sys/resource.h>

namespace util {

void RaiseDescriptorLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == lim.rlim_max) return;
  lim.rlim_cur = lim.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &lim);
}

}  // namespace util
