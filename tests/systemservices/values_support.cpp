/*
 * Helpers for the chart-values tests. A document is parsed with yaml-cpp, flattened by a recursive
 * walk into one "path: kind" line per leaf, checked for key order, and looked up with the same
 * path syntax the walk writes. ExpectGolden compares rendered text with a golden file line by
 * line, and a "<hex16>" placeholder in a golden line accepts a 16-character lowercase hex run. On
 * a mismatch it writes the actual text under the build directory. The gtest macros here record
 * failures in the calling test rather than returning them.
 */
#include "values_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace values_test {

std::string ScalarKind(const YAML::Node& n) {
  // This check must come before the content checks, so that a quoted "true" or "6443" is still
  // reported as text.
  if (n.Tag() == "!") return "text";  // quoted
  const std::string s = n.Scalar();
  if (s == "true" || s == "false") return "bool";
  // Only optionally signed decimal digits count as int. "+1" or "0x1F" fall through to the wider
  // pattern below and become "other".
  if (std::regex_match(s, std::regex("-?[0-9]+"))) return "int";
  // Whatever else a YAML 1.1 or 1.2 reader may resolve to another type.
  static const std::regex kOther(
      "|~|null|Null|NULL|[yYnN]|yes|Yes|YES|no|No|NO|True|TRUE|False|FALSE|on|On|ON|off|Off|OFF"
      "|[-+]?(0x[0-9a-fA-F_]+|0o?[0-7_]+|0b[01_]+|[0-9][0-9_]*)"
      "|[-+]?(\\.[0-9_]+|[0-9][0-9_]*(\\.[0-9_]*)?)([eE][-+]?[0-9]+)?|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)"
      "|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\\.[0-9_]*)?|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}([Tt ].*)?|<<");
  // The pattern opens with an empty alternative, so an empty plain scalar is "other" as well.
  if (std::regex_match(s, kOther)) return "other";
  return "text";
}

namespace {

void Collect(const YAML::Node& n, const std::string& path, std::vector<std::string>& out) {
  // At the root the path is empty, so top-level keys get no leading slash. Indices are appended
  // without a slash: a root list item is "[0]" and a nested one is "a[0]".
  const std::string prefix = path.empty() ? "" : path + "/";
  if (n.IsMap()) {
    // An empty collection still yields a line. Without it, a change from {} to an absent key would
    // leave the tree unchanged.
    if (n.size() == 0) out.push_back(path + ": {}");
    for (const auto& kv : n) Collect(kv.second, prefix + kv.first.as<std::string>(), out);
  } else if (n.IsSequence()) {
    if (n.size() == 0) out.push_back(path + ": []");
    for (size_t i = 0; i < n.size(); ++i) Collect(n[i], path + "[" + std::to_string(i) + "]", out);
  } else if (n.IsScalar()) {
    out.push_back(path + ": " + ScalarKind(n));
  } else {
    // This covers anything that is neither map, sequence nor scalar, such as an explicit null.
    out.push_back(path + ": null");
  }
}

std::string Unsorted(const YAML::Node& n, const std::string& path) {
  if (n.IsMap()) {
    std::string last;
    bool first = true;
    for (const auto& kv : n) {
      const std::string key = kv.first.as<std::string>();
      // The comparison is strict, so a repeated key also counts as unsorted. std::string compares
      // characters as unsigned char, which gives byte order. The returned path starts with "/",
      // for example "/b/a", and At strips that slash.
      if (!first && !(last < key)) return path + "/" + key;
      first = false;
      last = key;
      // The search is depth-first, so a disorder inside an earlier value is reported before one
      // among later siblings.
      if (auto bad = Unsorted(kv.second, path + "/" + key); !bad.empty()) return bad;
    }
  } else if (n.IsSequence()) {
    for (size_t i = 0; i < n.size(); ++i)
      if (auto bad = Unsorted(n[i], path + "[" + std::to_string(i) + "]"); !bad.empty()) return bad;
  }
  // An empty result means every mapping on this branch is sorted.
  return "";
}

}  // namespace

std::vector<std::string> KeyTree(const YAML::Node& doc) {
  std::vector<std::string> out;
  Collect(doc, "", out);
  return out;
}

std::string FirstUnsortedMapping(const YAML::Node& doc) { return Unsorted(doc, ""); }

YAML::Node ParseDocument(const std::string& text) {
  std::vector<YAML::Node> docs;
  try {
    // LoadAll is used instead of Load so that a text holding several documents is caught below,
    // not silently cut to the first one.
    docs = YAML::LoadAll(text);
  } catch (const std::exception& ex) {
    ADD_FAILURE() << "does not parse: " << ex.what() << "\n" << text;
    // Returning a null node after recording the failure lets the caller continue without a
    // separate error path.
    return YAML::Node();
  }
  EXPECT_EQ(docs.size(), 1u) << text;
  if (docs.size() != 1) return YAML::Node();
  // A document that is not a mapping is recorded as a failure but still returned, so the caller
  // can report more.
  EXPECT_TRUE(docs[0].IsMap()) << text;
  return docs[0];
}

std::string ReadGolden(const std::string& name) {
  // A missing file leaves the stream empty and gives "", which ExpectGolden reports as a missing
  // golden.
  std::ifstream in(std::string(ORDCTL_SOURCE_DIR) + "/tests/systemservices/testdata/values/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

YAML::Node At(const YAML::Node& n, const std::string& path) {
  if (path.empty()) return n;
  // A leading slash is dropped, so "/a/b", the form FirstUnsortedMapping returns, finds the same
  // node as "a/b".
  if (path[0] == '/') return At(n, path.substr(1));
  if (path[0] == '[') {
    const size_t close = path.find(']');
    const size_t index = std::stoul(path.substr(1, close - 1));
    // An index past the end, or a non-sequence, gives an undefined node rather than a growing one.
    if (!n.IsSequence() || index >= n.size()) return YAML::Node(YAML::NodeType::Undefined);
    return At(n[index], path.substr(close + 1));
  }
  const size_t end = std::min(path.find_first_of("/["), path.size());
  const std::string key = path.substr(0, end);
  // n is const, so n[key] looks the key up without inserting it.
  if (!n.IsMap() || !n[key]) return YAML::Node(YAML::NodeType::Undefined);
  return At(n[key], path.substr(end));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  // A final line with no line feed is still kept, and a trailing line feed adds no empty element.
  // This is why ExpectGolden checks the last character separately.
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

void ExpectGolden(const std::string& name, const std::string& actual, std::string* hex16) {
  const std::string want = ReadGolden(name);
  EXPECT_FALSE(want.empty()) << "missing golden " << name;
  // Both texts must end in a line feed, because Lines alone cannot tell "a\n" from "a".
  bool same = !want.empty() && !actual.empty() && actual.back() == '\n' && want.back() == '\n';
  const auto wantLines = Lines(want), gotLines = Lines(actual);
  same = same && wantLines.size() == gotLines.size();
  for (size_t i = 0; same && i < wantLines.size(); ++i) {
    const std::string& w = wantLines[i];
    const std::string& g = gotLines[i];
    const size_t mark = w.find("<hex16>");
    if (mark == std::string::npos) {
      same = w == g;
      continue;
    }
    // 7 is the length of "<hex16>". For a golden line "  id: <hex16>", head is "  id: " and tail
    // is "", so the actual line must be 6 + 16 characters long.
    const std::string head = w.substr(0, mark), tail = w.substr(mark + 7);
    same = g.size() == head.size() + 16 + tail.size() && g.compare(0, head.size(), head) == 0 &&
           g.compare(g.size() - tail.size(), tail.size(), tail) == 0 &&
           std::regex_match(g.substr(head.size(), 16), std::regex("[0-9a-f]{16}"));
    // If several lines hold the placeholder, the last matching one is what hex16 receives.
    if (same && hex16) *hex16 = g.substr(head.size(), 16);
  }
  EXPECT_TRUE(same) << name << ": got\n" << actual << "want\n" << want;
  if (!same) {
    // The mismatching text is written to values-actual/<name> under the build directory, where it
    // can be compared with the golden.
    const std::filesystem::path out = std::filesystem::path(ORDCTL_BINARY_DIR) / "values-actual" / name;
    std::filesystem::create_directories(out.parent_path());
    std::ofstream(out) << actual;
  }
}

}  // namespace values_test
