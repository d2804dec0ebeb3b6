// Standard Base64 (RFC 4648 alphabet, with padding): the program's one codec for it.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace util {

// Padded standard Base64 of the bytes.
std::string Base64Encode(std::string_view data);
// Decodes padded standard Base64 strictly: the length is a multiple of four, "=" only
// at the end, no other character. Fails with "некорректные данные base64".
Expected<std::string> Base64Decode(std::string_view text);

}  // namespace util
