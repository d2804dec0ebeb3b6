// Chart values as a tree, and its one YAML document. Every value generator builds
// its values with these nodes and encodes them here, so input never becomes YAML
// syntax: each text is one scalar whatever it holds.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "util/error.h"

namespace systemservices::lib {

// One node of a values document: a text, a boolean, an integer, a list or a mapping.
class Value {
 public:
  enum class Kind { Text, Bool, Int, List, Map };

  static Value Text(std::string s);
  static Value Bool(bool b);
  static Value Int(int64_t i);
  static Value List(std::initializer_list<Value> items = {});
  static Value Map(std::initializer_list<std::pair<std::string, Value>> members = {});
  // A list of texts.
  static Value Texts(std::initializer_list<std::string> items);

  // Sets a member of a mapping (replacing one of the same key); returns the mapping.
  Value& Set(const std::string& key, Value v);
  // The member `key` of a mapping, or nullptr.
  Value* Find(const std::string& key);

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  bool boolean() const { return bool_; }
  int64_t integer() const { return int_; }
  const std::vector<Value>& items() const { return items_; }
  // Members in ascending byte order of their keys.
  const std::map<std::string, Value>& members() const { return members_; }

 private:
  Kind kind_ = Kind::Map;
  std::string text_;
  bool bool_ = false;
  int64_t int_ = 0;
  std::vector<Value> items_;
  std::map<std::string, Value> members_;
};

// The YAML document of `doc` (ends with a line feed): mapping keys in ascending
// byte order at every level, two-space indentation, an empty mapping as "{}",
// texts that would read as anything but that text (number, boolean, null...)
// double-quoted, texts with line breaks double-quoted with escapes. Fails with
// the YAML library's error (for example on a text that is not UTF-8).
util::Expected<std::string> EncodeValues(const Value& doc);

}  // namespace systemservices::lib
