/*
 * Defines the shared host-access errors, each one object created at startup, and the joiner that
 * merges several command outputs into one text.
 */
#include "hostinterface/host_exec.h"

namespace hostinterface {

const util::Error ErrNonRoot = util::Error::New("пользователь не является root");
const util::Error ErrPathRead = util::Error::New("ошибка получения информации по пути");
const util::Error ErrNotDirectory = util::Error::New("путь не является директорией");
const util::Error ErrPathWrite = util::Error::New("ошибка записи по пути");
const util::Error ErrPathNotFound = util::Error::New("путь не найден");

// Puts a "----" line between outputs but adds no newline of its own. {"a\n", "b"} gives
// "a\n----\nb", {"a", "b"} gives "a----\nb", and an empty vector gives "".
std::string JoinOutputs(const std::vector<std::string>& outputs) {
  std::string out;
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (i) out += "----\n";
    out += outputs[i];
  }
  return out;
}

}  // namespace hostinterface
