/*
 * Turns random bytes into a lowercase hex token of a requested length.
 */
#include "systemservices/params/service_config_params.h"
#include "util/format.h"

namespace systemservices::params {

util::Expected<std::string> RandToken(size_t n) { return RandTokenFrom(n, SystemRandom); }

util::Expected<std::string> RandTokenFrom(size_t n, const RandomReader& random) {
  if (n == 0) return util::Errorf("ошибка генерации токена: длина токена должна быть больше нуля");
  std::string bytes(n, '\0');
  if (auto err = random(reinterpret_cast<unsigned char*>(bytes.data()), n)) {
    return util::Errorf("ошибка генерации токена: %w", err);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0f]);
  }
  // Each byte gives two digits, high nibble first, so 0xa7 gives "a7". For n = 16, the 16 bytes
  // give 32 digits and only the first 16, from bytes 0 to 7, are kept.
  out.resize(n);
  return out;
}

}  // namespace systemservices::params
