// Ask loops over the prompt widgets: a widget is shown again after an error it
// reports, except an interrupt (ErrSigInt) and the end of the input.
#pragma once

#include <cstddef>
#include <string>

#include "prompt/prompt.h"
#include "util/error.h"

namespace consoleinterface {

// Index of the chosen item; the list opens at its cursor, which follows the choice.
// Ctrl+C gives cmd::ErrSigInt; an ended input an error naming the list's label.
util::Expected<size_t> askSelectUntilSuccess(prompt::Select& select);
// The accepted answer; cmd::ErrSigInt, or an error naming the label when the input ended.
util::Expected<std::string> askPromptStringUntilSuccess(prompt::Text& text);
// A decimal answer below `bound` (text that is not a number counts as 0); a number not
// below it prints "значение должно быть меньше <bound>" and the prompt is shown again.
util::Expected<unsigned> askPromptUIntUntilSuccess(prompt::Text& text, unsigned bound);

// True when err says the input ended while a question was open.
bool IsEndOfInput(const util::Error& err);

}  // namespace consoleinterface
