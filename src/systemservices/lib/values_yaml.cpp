/*
 * Implements the value tree and its encoding. Each factory sets the kind and payload of a fresh
 * node. Mappings keep their members in a std::map, so keys come out sorted and a repeated key
 * keeps its last value. EncodeValues configures the YAML writer and walks the tree depth first
 * through Node, which emits each kind with the matching writer call.
 */
#include "systemservices/lib/values_yaml.h"

#include "util/yaml_writer.h"

namespace systemservices::lib {

Value Value::Text(std::string s) {
  Value v;
  v.kind_ = Kind::Text;
  v.text_ = std::move(s);
  return v;
}

Value Value::Bool(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.bool_ = b;
  return v;
}

Value Value::Int(int64_t i) {
  Value v;
  v.kind_ = Kind::Int;
  v.int_ = i;
  return v;
}

Value Value::List(std::initializer_list<Value> items) {
  Value v;
  v.kind_ = Kind::List;
  v.items_.assign(items.begin(), items.end());
  return v;
}

Value Value::Map(std::initializer_list<std::pair<std::string, Value>> members) {
  // No kind is set here because a default Value is already a mapping. Set uses insert_or_assign,
  // so a later duplicate key in the list replaces an earlier one.
  Value v;
  for (const auto& [key, member] : members) v.Set(key, member);
  return v;
}

Value Value::Texts(std::initializer_list<std::string> items) {
  Value v = List();
  for (const auto& s : items) v.items_.push_back(Text(s));
  return v;
}

Value& Value::Set(const std::string& key, Value v) {
  members_.insert_or_assign(key, std::move(v));
  return *this;
}

Value* Value::Find(const std::string& key) {
  auto it = members_.find(key);
  return it == members_.end() ? nullptr : &it->second;
}

namespace {

// Stops at the first writer call that fails and returns false. Booleans and integers go out as
// plain scalars, while texts and keys go through Text. Members follow std::map order, and each key
// is written just before its value.
bool Node(util::YamlWriter& w, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Text:
      return w.Text(v.text());
    case Value::Kind::Bool:
      return w.Plain(v.boolean() ? "true" : "false");
    case Value::Kind::Int:
      return w.Plain(std::to_string(v.integer()));
    case Value::Kind::List:
      if (!w.BeginList()) return false;
      for (const auto& item : v.items())
        if (!Node(w, item)) return false;
      return w.EndList();
    case Value::Kind::Map:
      if (!w.BeginMap()) return false;
      for (const auto& [key, member] : v.members())
        if (!w.Text(key) || !Node(w, member)) return false;
      return w.EndMap();
  }
  return false;
}

}  // namespace

util::Expected<std::string> EncodeValues(const Value& doc) {
  // Line breaks are escaped: in any other style the library writes them raw and
  // indents the next line, and YAML 1.2 readers do not take NEL, LS and PS for
  // breaks, so they would keep that indentation. Long texts are never folded.
  util::YamlWriter::Options options;
  options.breaks = util::YamlWriter::Breaks::Escaped;
  options.width = -1;
  options.messages = {"cannot create the YAML emitter", "text is not valid UTF-8", "text too long", "emitter error"};
  util::YamlWriter w(options);
  // The result comes from Finish; the return value of Node is not inspected here.
  if (w.Begin()) Node(w, doc);
  return w.Finish();
}

}  // namespace systemservices::lib
