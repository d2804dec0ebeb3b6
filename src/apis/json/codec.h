// The one JSON codec of the resource kinds and records with a field list
// (util/reflect.h). Writing follows Go's encoding/json unless a record's JsonForm
// says otherwise: omitempty drops "", false, 0, absent optionals and empty lists
// and maps; records, timestamps and durations are always written (a zero timestamp
// as null); a list or map without omitempty is null when empty; bytes are base64;
// embedded records are inlined, and a field of the record itself wins over an
// embedded one of the same name; keys keep the field order.
//
// A new kind needs only its field list (and a JsonForm where it differs from Go):
// `json::Marshal(obj)`, `json::Unmarshal(text, obj)`, `json::ToJson(obj)` and
// `json::FromJson(j, obj)` then serve it.
//
// Reading is strict: a value of the wrong kind, a fraction or exponent for an
// integer, a negative number for an unsigned one and a number outside the field's
// range are errors naming the field's path. Unknown keys are ignored (or kept by
// Rest), missing keys leave their fields as they are, null clears an optional, a
// list, a map, a timestamp or bytes and leaves any other field as it is.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "apis/meta/meta.h"
#include "util/error.h"
#include "util/format.h"
#include "util/reflect.h"

namespace apis::json {

using meta::Bytes;
using meta::Time;

// Standard base64 with padding.
std::string Base64Encode(const Bytes& data);
util::Expected<Bytes> Base64Decode(std::string_view text);

// Compact JSON text as Go writes it: no spaces, keys in order, '<', '>' and '&'
// escaped as \u003c \u003e \u0026, invalid UTF-8 replaced by U+FFFD.
std::string DumpCompact(const nlohmann::ordered_json& j);

namespace detail {

// The form a record of type T is written in, inside a record written in `outer`.
template <class T>
constexpr util::JsonForm FormOf(util::JsonForm outer) {
  if constexpr (requires { T::kJsonForm; }) return T::kJsonForm;
  else return outer;
}

template <class T>
bool IsEmptyValue(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) return value.empty();
  else if constexpr (std::is_same_v<T, bool>) return !value;
  else if constexpr (std::is_arithmetic_v<T>) return value == 0;
  else if constexpr (util::IsOptional<T>::value) return !value.has_value();
  else if constexpr (util::IsVector<T>::value || util::IsStringMap<T>::value) return value.empty();
  else return false;  // records, timestamps and durations: see JsonForm::omitEmptyRecords
}

template <class T>
inline constexpr bool kIsStruct = util::kIsRecord<T> || std::is_same_v<T, Time>;

template <class J, class T>
J Encode(const T& value, util::JsonForm form);

template <class J>
class Writer {
 public:
  Writer(J& out, util::JsonForm form) : out_(out), form_(form) {}

  template <class T>
  void Field(std::string_view, std::string_view jsonName, const T& value, util::Omit omit = util::kAlways) {
    if (omit == util::kOmitEmpty && IsEmptyValue(value)) return;
    J encoded = Encode<J>(value, form_);
    if constexpr (kIsStruct<T>) {
      if (omit == util::kOmitEmpty && form_.omitEmptyRecords && (encoded.is_null() || encoded.empty())) return;
    }
    const std::string key(jsonName);
    if (embedded_.erase(key)) out_.erase(key);  // the shallower field wins, in its own place
    if (!out_.contains(key)) out_[key] = std::move(encoded);
  }

  template <class T>
  void Embed(std::string_view, const T& value) {
    J inner = Encode<J>(value, form_);
    for (auto it = inner.begin(); it != inner.end(); ++it) Add(it.key(), std::move(it.value()));
  }

  void Rest(std::string_view, const nlohmann::json& other) {
    if (!other.is_object()) return;
    for (auto it = other.begin(); it != other.end(); ++it) Add(it.key(), J(it.value()));
  }

 private:
  // A key from deeper down: it never replaces one already written.
  void Add(const std::string& key, J value) {
    if (out_.contains(key)) return;
    out_[key] = std::move(value);
    embedded_.insert(key);
  }
  J& out_;
  util::JsonForm form_;
  std::set<std::string> embedded_;  // keys written by Embed or Rest
};

// Objects of a sorted form; nlohmann::json keeps its keys sorted anyway.
template <class J>
void SortKeys(J& obj) {
  if constexpr (std::is_same_v<J, nlohmann::ordered_json>) {
    std::vector<std::pair<std::string, J>> members;
    for (auto it = obj.begin(); it != obj.end(); ++it) members.emplace_back(it.key(), std::move(it.value()));
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    obj = J::object();
    for (auto& [k, v] : members) obj[k] = std::move(v);
  }
}

template <class J, class T>
J Encode(const T& value, util::JsonForm form) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>) {
    return J(value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return J(static_cast<int64_t>(value));
  } else if constexpr (std::is_integral_v<T>) {
    return J(static_cast<uint64_t>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    return J(static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, util::Duration>) {
    return J(value.String());
  } else if constexpr (std::is_same_v<T, Time>) {
    return value.IsZero() ? J(nullptr) : J(value.RFC3339());
  } else if constexpr (std::is_same_v<T, Bytes>) {
    return value.empty() ? J(nullptr) : J(Base64Encode(value));
  } else if constexpr (util::IsOptional<T>::value) {
    return value ? Encode<J>(*value, form) : J(nullptr);
  } else if constexpr (util::IsVector<T>::value) {
    if (value.empty()) return form.emptyLists == util::JsonForm::kNull ? J(nullptr) : J::array();
    J arr = J::array();
    for (const auto& item : value) arr.push_back(Encode<J>(item, form));
    return arr;
  } else if constexpr (util::IsStringMap<T>::value) {
    if (value.empty()) return form.emptyLists == util::JsonForm::kNull ? J(nullptr) : J::object();
    J obj = J::object();
    for (const auto& [k, v] : value) obj[k] = Encode<J>(v, form);
    return obj;
  } else {
    static_assert(util::kIsRecord<T>, "value kind without a JSON form");
    const util::JsonForm own = FormOf<T>(form);
    J obj = J::object();
    Writer<J> w(obj, own);
    T::Fields(w, value);
    if (own.keys == util::JsonForm::kSorted) SortKeys(obj);
    return obj;
  }
}

template <class J, class T>
util::Error Decode(const J& j, T& out, const std::string& path);

// The path of the document itself is ".".
inline std::string PathText(const std::string& path) { return path.empty() ? "." : path; }

// "поле ".a.b" должно быть <want>, а не <what j is>".
template <class J>
util::Error KindError(const J& j, const std::string& path, std::string_view want) {
  std::string got;
  switch (j.type()) {
    case nlohmann::json::value_t::string: got = "строкой"; break;
    case nlohmann::json::value_t::boolean: got = "логическим значением"; break;
    case nlohmann::json::value_t::array: got = "списком"; break;
    case nlohmann::json::value_t::object: got = "объектом"; break;
    case nlohmann::json::value_t::null: got = "null"; break;
    default: got = j.dump();  // numbers as written
  }
  return util::Errorf("поле %q должно быть %s, а не %s", PathText(path), want, got);
}

template <class T>
std::string IntegerKind() {
  if constexpr (std::is_unsigned_v<T> && sizeof(T) == sizeof(uint64_t)) {
    return "неотрицательным целым числом";
  } else if constexpr (sizeof(T) == sizeof(int64_t)) {
    return "целым числом";
  } else {
    return util::Sprintf("целым числом от %d до %d", static_cast<int64_t>(std::numeric_limits<T>::min()),
                         static_cast<uint64_t>(std::numeric_limits<T>::max()));
  }
}

template <class J, class T>
util::Error DecodeInteger(const J& j, T& out, const std::string& path) {
  if (!j.is_number_integer()) return KindError(j, path, IntegerKind<T>());
  if (j.is_number_unsigned()) {
    const uint64_t v = j.template get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) return KindError(j, path, IntegerKind<T>());
    out = static_cast<T>(v);
    return {};
  }
  const int64_t v = j.template get<int64_t>();
  if constexpr (std::is_unsigned_v<T>) {
    if (v < 0 || static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
      return KindError(j, path, IntegerKind<T>());
  } else {
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<int64_t>(std::numeric_limits<T>::max()))
      return KindError(j, path, IntegerKind<T>());
  }
  out = static_cast<T>(v);
  return {};
}

template <class J>
class Reader {
 public:
  Reader(const J& in, const std::string& path) : in_(in), path_(path) {}

  template <class T>
  void Field(std::string_view, std::string_view jsonName, T& value, util::Omit = util::kAlways) {
    std::string key(jsonName);
    named_.insert(key);
    if (err_) return;
    auto it = in_.find(key);
    if (it == in_.end()) return;
    err_ = Decode(*it, value, path_ + "." + key);
  }

  template <class T>
  void Embed(std::string_view, T& value) {
    T::Fields(*this, value);
  }

  void Rest(std::string_view, nlohmann::json& other) { rest_ = &other; }

  // Fills Rest with the keys no field named; call after the field list.
  util::Error Finish() {
    if (err_ || rest_ == nullptr) return err_;
    *rest_ = nlohmann::json::object();
    for (auto it = in_.begin(); it != in_.end(); ++it)
      if (!named_.count(it.key())) (*rest_)[it.key()] = nlohmann::json(it.value());
    return {};
  }

 private:
  const J& in_;
  const std::string& path_;
  std::set<std::string, std::less<>> named_;
  nlohmann::json* rest_ = nullptr;
  util::Error err_;
};

template <class J, class T>
util::Error Decode(const J& j, T& out, const std::string& path) {
  if (j.is_null()) {
    if constexpr (util::IsOptional<T>::value || util::IsVector<T>::value || util::IsStringMap<T>::value ||
                  std::is_same_v<T, Time>)
      out = T{};
    return {};
  }
  if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) return KindError(j, path, "строкой");
    out = j.template get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) return KindError(j, path, "логическим значением");
    out = j.template get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    return DecodeInteger(j, out, path);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!j.is_number()) return KindError(j, path, "числом");
    out = j.template get<double>();
  } else if constexpr (std::is_same_v<T, util::Duration>) {
    if (!j.is_string()) return KindError(j, path, "строкой длительности");
    auto d = util::Duration::Parse(j.template get<std::string>());
    if (!d) return util::Errorf("поле %q: %w", PathText(path), d.error());
    out = *d;
  } else if constexpr (std::is_same_v<T, Time>) {
    if (!j.is_string()) return KindError(j, path, "строкой времени RFC 3339");
    auto t = Time::Parse(j.template get<std::string>());
    if (!t) return util::Errorf("поле %q: %w", PathText(path), t.error());
    out = *t;
  } else if constexpr (std::is_same_v<T, Bytes>) {
    if (!j.is_string()) return KindError(j, path, "строкой base64");
    auto b = Base64Decode(j.template get<std::string>());
    if (!b) return util::Errorf("поле %q: %w", PathText(path), b.error());
    out = std::move(*b);
  } else if constexpr (util::IsOptional<T>::value) {
    typename T::value_type inner = out ? *out : typename T::value_type{};
    if (auto err = Decode(j, inner, path)) return err;
    out = std::move(inner);
  } else if constexpr (util::IsVector<T>::value) {
    if (!j.is_array()) return KindError(j, path, "списком");
    T result;
    size_t i = 0;
    for (const auto& item : j) {
      typename T::value_type v{};
      if (auto err = Decode(item, v, path + "[" + std::to_string(i++) + "]")) return err;
      result.push_back(std::move(v));
    }
    out = std::move(result);
  } else if constexpr (util::IsStringMap<T>::value) {
    if (!j.is_object()) return KindError(j, path, "объектом");
    T result;
    for (auto it = j.begin(); it != j.end(); ++it) {
      typename T::mapped_type v{};
      if (auto err = Decode(it.value(), v, path + "." + it.key())) return err;
      result[it.key()] = std::move(v);
    }
    out = std::move(result);
  } else {
    static_assert(util::kIsRecord<T>, "value kind without a JSON form");
    if (!j.is_object()) return KindError(j, path, "объектом");
    Reader<J> r(j, path);
    T::Fields(r, out);
    return r.Finish();
  }
  return {};
}

}  // namespace detail

// The JSON value of a record or any value a field may hold. With
// nlohmann::ordered_json the keys are in the record's order; nlohmann::json
// sorts them.
template <class J = nlohmann::ordered_json, class T>
J ToJson(const T& value) {
  return detail::Encode<J>(value, detail::FormOf<T>(util::JsonForm{}));
}

// Reads a JSON value into `out` by the rules above.
template <class J, class T>
util::Error FromJson(const J& j, T& out) {
  return detail::Decode(j, out, "");
}

// The compact JSON text of a record (Go's json.Marshal).
template <class T>
util::Expected<std::string> Marshal(const T& value) {
  try {
    return DumpCompact(ToJson<nlohmann::ordered_json>(value));
  } catch (const std::exception& e) {
    return util::Errorf("ошибка кодирования JSON: %s", e.what());
  }
}

// Parses one JSON document into `out`.
util::Expected<nlohmann::json> Parse(std::string_view text);

template <class T>
util::Error Unmarshal(std::string_view text, T& out) {
  auto j = Parse(text);
  if (!j) return j.error();
  return FromJson(*j, out);
}

}  // namespace apis::json
