/*
 * Defines the two error values the header declares, once per process.
 */
#include "cmd/errors.h"

namespace cmd {

const util::Error ErrSigInt = util::Error::New("прервано пользователем");
const util::Error errNotConfirmed = util::Error::New("операция не подтверждена");

}  // namespace cmd
