/*
 * Compares two YAML texts by lines and two-space indentation, without parsing YAML. YamlDiff keeps
 * each unindented line of mainText that occurs nowhere in base. A key with indented children is
 * compared recursively against the same key's children in base, found by getYamlChilds, and kept
 * with its re-indented remaining children only when some differ.
 */
#include "k8s/yamldiff.h"

#include <vector>

#include "util/text.h"

namespace k8s {

namespace {

// A text ending in "\n" yields a last empty line: "a\n" gives "a" and "".
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

bool IsBlank(std::string_view line) { return util::TrimSpace(line).empty(); }
bool IsIndented(std::string_view line) { return util::HasPrefix(line, "  "); }

std::string JoinLines(const std::vector<std::string>& lines) { return util::Join(lines, "\n"); }

}  // namespace

// Collects the indented lines after the first line equal to root, minus two spaces, up to the next
// unindented line. For root "a:" in "a:\n  b: 1\n    c: 2\nd:", it gives "b: 1\n  c: 2".
std::string getYamlChilds(std::string_view root, std::string_view text) {
  std::vector<std::string> result;
  bool inside = false;
  for (std::string_view line : SplitLines(text)) {
    if (IsBlank(line)) continue;
    if (line == root) {
      inside = true;
      continue;
    }
    if (IsIndented(line)) {
      if (inside) result.emplace_back(line.substr(2));
      continue;
    }
    if (inside) break;
  }
  return JoinLines(result);
}

std::string addYamlIndent(std::string_view text) {
  std::vector<std::string> result;
  for (std::string_view line : SplitLines(text)) {
    if (IsBlank(line)) continue;
    result.push_back("  " + std::string(line));
  }
  return JoinLines(result);
}

std::string YamlDiff(std::string_view mainText, std::string_view base) {
  std::vector<std::string> pieces;
  for (std::string_view line : SplitLines(mainText)) {
    if (IsBlank(line) || util::HasPrefix(line, "#") || IsIndented(line)) continue;
    std::string children = getYamlChilds(line, mainText);
    if (!children.empty()) {
      std::string reduced = YamlDiff(children, getYamlChilds(line, base));
      if (!reduced.empty()) {
        pieces.emplace_back(line);
        pieces.push_back(addYamlIndent(reduced));
      }
      continue;
    }
    // This is a substring test: "a: 1" counts as present when base holds "a: 10".
    if (base.find(line) == std::string_view::npos) pieces.emplace_back(line);
  }
  if (pieces.empty()) return "";
  std::string out = JoinLines(pieces);
  // A result that is not empty always ends with a line feed.
  if (out.empty() || out.back() != '\n') out += '\n';
  return out;
}

}  // namespace k8s
