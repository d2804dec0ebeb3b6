// Line-based difference of two YAML texts: what a text has that a base text lacks.
// It relies on the layout of the program's YAML renderings (two spaces per level,
// keys in a fixed order, list items at their key's indentation) and does not parse.
#pragma once

#include <string>
#include <string_view>

namespace k8s {

// The lines of `mainText` that `base` lacks, under their parent keys; empty when
// nothing remains, otherwise ended by one line feed. Leaves are compared by
// substring; blank lines and lines beginning with "#" are dropped.
std::string YamlDiff(std::string_view mainText, std::string_view base);

// The child lines of the first block under the line equal to `root` in `text`, one
// level of indentation removed, joined without a final line feed.
std::string getYamlChilds(std::string_view root, std::string_view text);

// The non-blank lines of `text` indented by two spaces, joined without a final line feed.
std::string addYamlIndent(std::string_view text);

}  // namespace k8s
