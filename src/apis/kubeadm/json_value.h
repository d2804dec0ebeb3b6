// The JSON form of a record, built from its field list with the rules of Go's
// encoding/json: omitempty drops false, 0, "", absent optionals and empty lists and
// maps; records and durations are always written; an absent optional, list or map
// without omitempty is null; embedded records are inlined.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/reflect.h"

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
};

template <class T>
JsonValue ToJson(const T& value);

namespace json_detail {

template <class T>
bool IsEmptyValue(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) return value.empty();
  else if constexpr (std::is_same_v<T, bool>) return !value;
  else if constexpr (std::is_integral_v<T> || std::is_floating_point_v<T>) return value == 0;
  else if constexpr (util::IsOptional<T>::value) return !value.has_value();
  else if constexpr (util::IsVector<T>::value || util::IsStringMap<T>::value) return value.empty();
  else return false;  // records and durations are never empty for omitempty
}

class ObjectBuilder {
 public:
  explicit ObjectBuilder(JsonValue& out) : out_(out) {}

  template <class T>
  void Field(std::string_view, std::string_view jsonName, const T& value, util::Omit omit = util::kAlways) {
    if (omit == util::kOmitEmpty && IsEmptyValue(value)) return;
    Set(std::string(jsonName), ToJson(value));
  }

  template <class T>
  void Embed(std::string_view, const T& value) {
    JsonValue inner = ToJson(value);
    for (auto& [k, v] : inner.object) Set(k, std::move(v));
  }

 private:
  // A later field of the same name does not replace an earlier one (the
  // shallower Go field wins over an embedded one declared after it).
  void Set(std::string key, JsonValue value) {
    for (const auto& kv : out_.object)
      if (kv.first == key) return;
    out_.object.emplace_back(std::move(key), std::move(value));
  }
  JsonValue& out_;
};

}  // namespace json_detail

// The JSON form of a value (record, scalar, optional, list, map or duration).
template <class T>
JsonValue ToJson(const T& value) {
  JsonValue j;
  if constexpr (std::is_same_v<T, std::string>) {
    j = JsonValue::String(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    j.kind = JsonValue::Kind::Bool;
    j.b = value;
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    j.kind = JsonValue::Kind::Int;
    j.i = value;
  } else if constexpr (std::is_integral_v<T>) {
    j.kind = JsonValue::Kind::Uint;
    j.u = value;
  } else if constexpr (std::is_floating_point_v<T>) {
    j.kind = JsonValue::Kind::Float;
    j.f = value;
  } else if constexpr (std::is_same_v<T, util::Duration>) {
    j = JsonValue::String(value.String());
  } else if constexpr (util::IsOptional<T>::value) {
    if (value) j = ToJson(*value);
  } else if constexpr (util::IsVector<T>::value) {
    if (!value.empty()) {
      j = JsonValue::Array();
      for (const auto& item : value) j.array.push_back(ToJson(item));
    }
  } else if constexpr (util::IsStringMap<T>::value) {
    if (!value.empty()) {
      j = JsonValue::Object();
      for (const auto& [k, v] : value) j.object.emplace_back(k, ToJson(v));
    }
  } else {
    static_assert(util::kIsRecord<T>, "value kind without a JSON form");
    j = JsonValue::Object();
    json_detail::ObjectBuilder builder(j);
    T::Fields(builder, value);
  }
  return j;
}

}  // namespace apis::kubeadm
