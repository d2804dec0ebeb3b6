#include "consoleinterface/ask.h"

#include <charconv>
#include <cstdint>

#include "cmd/errors.h"
#include "util/format.h"

namespace consoleinterface {

namespace {

// The answer a widget gave, or the error the loop returns; nullopt-like `retry` when
// the widget is to be shown again after printing `again` with the error.
template <class T>
struct Outcome {
  bool retry = false;
  util::Expected<T> result = util::Error();
};

template <class T>
Outcome<T> Judge(util::Expected<T> r, const prompt::Console& console, const std::string& label, const char* again) {
  if (r) return {false, std::move(r)};
  util::Error err = r.error();
  if (err.is(prompt::ErrInterrupt)) return {false, cmd::ErrSigInt};
  // The input will not come back: asking again would never end.
  if (err.is(prompt::ErrEndOfInput)) return {false, util::Errorf("нет ответа на вопрос \"%s\": %w", label, err)};
  console.Write(util::Sprintf(again, err));
  return {true, err};
}

}  // namespace

util::Expected<size_t> askSelectUntilSuccess(prompt::Select& select) {
  for (;;) {
    auto o = Judge(select.Run(), select.console, select.label, "ошибка, повторите выбор %v\n");
    if (o.retry) continue;
    if (o.result) select.cursor = *o.result;
    return o.result;
  }
}

util::Expected<std::string> askPromptStringUntilSuccess(prompt::Text& text) {
  for (;;) {
    auto o = Judge(text.Run(), text.console, text.label, "ошибка, повторите ввод %v\n");
    if (!o.retry) return o.result;
  }
}

util::Expected<unsigned> askPromptUIntUntilSuccess(prompt::Text& text, unsigned bound) {
  for (;;) {
    auto o = Judge(text.Run(), text.console, text.label, "ошибка, повторите ввод %v\n");
    if (o.retry) continue;
    if (!o.result) return o.result.error();
    const std::string& answer = *o.result;
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(answer.data(), answer.data() + answer.size(), n);
    if (ec != std::errc() || end != answer.data() + answer.size()) n = 0;
    if (n < bound) return static_cast<unsigned>(n);
    text.console.Write(util::Sprintf("значение должно быть меньше %d\n", bound));
  }
}

bool IsEndOfInput(const util::Error& err) { return err.is(prompt::ErrEndOfInput); }

}  // namespace consoleinterface
