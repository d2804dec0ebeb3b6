// Error values of the command-line layer that the questionnaire returns.
#pragma once

#include "util/error.h"

namespace cmd {

// "прервано пользователем": the user interrupted a prompt.
extern const util::Error ErrSigInt;
// "операция не подтверждена": the user declined a confirmation.
extern const util::Error errNotConfirmed;

}  // namespace cmd
