// Independent pieces of work run side by side.
#pragma once

#include <cstddef>
#include <functional>

namespace util {

// Calls work(0) ... work(n-1), each on a thread of its own, and returns when every
// call has returned. Where no thread can be started the call runs on the caller's
// thread, so every index is done exactly once. `work` must not throw; its results
// go wherever the caller keeps them, one slot per index.
void RunEach(size_t n, const std::function<void(size_t)>& work);

}  // namespace util
