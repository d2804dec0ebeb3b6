// The tree the YAML writer walks: one JSON value with the members of every
// object in the order the codec wrote them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace apis::kubeadm {

struct JsonValue {
  enum class Kind { Null, Bool, Int, Uint, Float, String, Object, Array };
  Kind kind = Kind::Null;
  bool b = false;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  std::string s;
  std::vector<std::pair<std::string, JsonValue>> object;  // in field order
  std::vector<JsonValue> array;

  // Declared, so that clang instantiates the containers of the type itself only once
  // the type is complete (an implicit constructor of the aggregate does it too early).
  JsonValue() = default;

  static JsonValue Null() { return JsonValue{}; }
  static JsonValue String(std::string v) {
    JsonValue j;
    j.kind = Kind::String;
    j.s = std::move(v);
    return j;
  }
  static JsonValue Object() {
    JsonValue j;
    j.kind = Kind::Object;
    return j;
  }
  static JsonValue Array() {
    JsonValue j;
    j.kind = Kind::Array;
    return j;
  }
  // The member named key, or nullptr.
  const JsonValue* Find(std::string_view key) const {
    for (const auto& [k, v] : object)
      if (k == key) return &v;
    return nullptr;
  }
  // The same value as a codec tree (apis/json/codec.h).
  static JsonValue From(const nlohmann::ordered_json& j);
};

}  // namespace apis::kubeadm
