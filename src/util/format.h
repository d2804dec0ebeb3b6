// Printf-style formatting with the verbs the program's messages use:
// %s %v %d %t %q %#q %x %w %%, width and '-' (padding counts characters, not bytes),
// and explicit argument indexes such as %[1]s. An Error argument prints its text;
// Errorf keeps the first Error given for %w as the cause of the result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "util/error.h"

namespace util {

class FmtArg {
 public:
  using Value = std::variant<std::string, int64_t, uint64_t, double, bool, Error>;
  FmtArg(const char* s) : v_(std::string(s ? s : "")) {}
  FmtArg(std::string s) : v_(std::move(s)) {}
  FmtArg(std::string_view s) : v_(std::string(s)) {}
  FmtArg(bool b) : v_(b) {}
  FmtArg(double d) : v_(d) {}
  FmtArg(Error e) : v_(std::move(e)) {}
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> && std::is_signed_v<I>, int> = 0>
  FmtArg(I i) : v_(static_cast<int64_t>(i)) {}
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> && std::is_unsigned_v<I>, int> = 0>
  FmtArg(I i) : v_(static_cast<uint64_t>(i)) {}

  const Value& value() const { return v_; }

 private:
  Value v_;
};

std::string FormatArgs(std::string_view fmt, const std::vector<FmtArg>& args);

template <class... A>
std::string Sprintf(std::string_view fmt, A&&... args) {
  return FormatArgs(fmt, std::vector<FmtArg>{FmtArg(std::forward<A>(args))...});
}

Error ErrorfArgs(std::string_view fmt, const std::vector<FmtArg>& args);

// An error with the formatted text; the Error argument consumed by %w becomes its cause.
template <class... A>
Error Errorf(std::string_view fmt, A&&... args) {
  return ErrorfArgs(fmt, std::vector<FmtArg>{FmtArg(std::forward<A>(args))...});
}

// Number of characters (UTF-8 code points) in a text.
size_t Utf8Length(std::string_view s);

}  // namespace util
