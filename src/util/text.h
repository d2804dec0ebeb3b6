// Small text helpers shared by all modules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace util {

// Quotes a value for a POSIX shell: 'it'\''s' style. The empty text becomes ''.
std::string ShellQuote(std::string_view s);

std::vector<std::string> Split(std::string_view s, std::string_view sep);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);
std::string TrimSpace(std::string_view s);
bool HasPrefix(std::string_view s, std::string_view prefix);
bool HasSuffix(std::string_view s, std::string_view suffix);
std::string ToLower(std::string_view s);
// Replaces every occurrence of `from` (non-empty) by `to`.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

}  // namespace util
