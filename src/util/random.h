// The program's one source of cryptographically secure random bytes.
#pragma once

#include <cstddef>
#include <functional>

#include "util/error.h"

namespace util {

// Fills `size` bytes with random bytes or fails; parameters of this type let tests
// hand in a failing or fixed source.
using RandomSource = std::function<Error(unsigned char* buffer, size_t size)>;

// The kernel's random source (getrandom), retrying short reads and interruptions.
Error SystemRandom(unsigned char* buffer, size_t size);

}  // namespace util
