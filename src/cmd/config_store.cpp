/*
 * Keeps one process-wide store of option values by key, as two maps under a single mutex: bindings
 * that share an option's value with the command tree, and fixed values set directly. Every read
 * goes through Lookup, which prefers a set value over a binding and copies the value out under the
 * lock. The getters then pick the current or default value by Changed, and convert through the
 * text form when the stored type differs from the one asked for.
 */
#include "cmd/config_store.h"

#include <map>
#include <mutex>

#include "util/text.h"

namespace cmd {

void OptionValue::Reset() {
  Changed = false;
  String = DefString;
  Bool = DefBool;
  List = DefList;
}

namespace {

// bound holds shared pointers, so a read sees whatever the parser later wrote; set holds its own
// copies.
struct Store {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<const OptionValue>> bound;
  std::map<std::string, OptionValue> set;
};

Store& TheStore() {
  static Store s;
  return s;
}

// The value of key (set value first, then binding); false when the key is unknown.
bool Lookup(const std::string& key, OptionValue& out) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mu);
  if (auto it = s.set.find(key); it != s.set.end()) {
    out = it->second;
    return true;
  }
  // A binding that holds a null pointer counts as an unknown key.
  if (auto it = s.bound.find(key); it != s.bound.end() && it->second) {
    out = *it->second;
    return true;
  }
  return false;
}

// Changed picks current over default: an unchanged list with default {"a","b"} gives "a,b".
std::string TextOf(const OptionValue& v) {
  switch (v.Type) {
    case OptionType::String: return v.Changed ? v.String : v.DefString;
    case OptionType::Bool: return (v.Changed ? v.Bool : v.DefBool) ? "true" : "false";
    case OptionType::List: return util::Join(v.Changed ? v.List : v.DefList, ",");
  }
  return "";
}

void Put(const std::string& key, OptionValue v) {
  // Marking the value changed makes every getter read String, Bool or List rather than the
  // defaults, which Put's callers leave empty.
  v.Changed = true;
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mu);
  s.set[key] = std::move(v);
}

}  // namespace

void BindOption(const std::string& key, std::shared_ptr<const OptionValue> value) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mu);
  s.bound[key] = std::move(value);
}

void SetString(const std::string& key, const std::string& value) {
  OptionValue v;
  v.Type = OptionType::String;
  v.String = value;
  Put(key, std::move(v));
}

void SetBool(const std::string& key, bool value) {
  OptionValue v;
  v.Type = OptionType::Bool;
  v.Bool = value;
  Put(key, std::move(v));
}

void SetStringSlice(const std::string& key, const std::vector<std::string>& value) {
  OptionValue v;
  v.Type = OptionType::List;
  v.List = value;
  Put(key, std::move(v));
}

bool IsBound(const std::string& key) {
  OptionValue v;
  return Lookup(key, v);
}

std::string GetString(const std::string& key) {
  OptionValue v;
  if (!Lookup(key, v)) return "";
  return TextOf(v);
}

bool GetBool(const std::string& key) {
  OptionValue v;
  if (!Lookup(key, v)) return false;
  // Any other type goes through its text: a list {"true"} reads as true, {"a","b"} as false.
  if (v.Type == OptionType::Bool) return v.Changed ? v.Bool : v.DefBool;
  const std::string t = TextOf(v);
  return t == "1" || t == "t" || t == "T" || t == "true" || t == "TRUE" || t == "True";
}

std::vector<std::string> GetStringSlice(const std::string& key) {
  OptionValue v;
  if (!Lookup(key, v)) return {};
  if (v.Type == OptionType::List) return v.Changed ? v.List : v.DefList;
  const std::string t = TextOf(v);
  // Empty text gives no items without calling Split.
  if (t.empty()) return {};
  return util::Split(t, ",");
}

void ResetStore() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mu);
  s.bound.clear();
  s.set.clear();
}

}  // namespace cmd
