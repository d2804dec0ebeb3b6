// JSON form of the node agent's records, built from their field lists with the
// rules of Go's encoding/json: omitempty drops "", false, 0, absent optionals and
// empty lists and maps; records and timestamps are always written (a zero
// timestamp as null); a list or map without omitempty is null when empty; bytes
// are base64; embedded records are inlined. Keys keep the field order.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "apis/nodeconfig/meta.h"
#include "util/error.h"
#include "util/format.h"
#include "util/reflect.h"

namespace apis::v1beta2 {

// Standard base64 with padding.
std::string Base64Encode(const Bytes& data);
util::Expected<Bytes> Base64Decode(std::string_view text);

// Compact JSON text as Go writes it: no spaces, keys in order, '<', '>' and '&'
// escaped as \u003c \u003e \u0026, invalid UTF-8 replaced by U+FFFD.
std::string DumpCompact(const nlohmann::ordered_json& j);

namespace json_detail {

template <class T>
bool IsEmptyValue(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) return value.empty();
  else if constexpr (std::is_same_v<T, bool>) return !value;
  else if constexpr (std::is_arithmetic_v<T>) return value == 0;
  else if constexpr (util::IsOptional<T>::value) return !value.has_value();
  else if constexpr (util::IsVector<T>::value || util::IsStringMap<T>::value) return value.empty();
  else return false;  // records, timestamps and durations are never empty for omitempty
}

}  // namespace json_detail

// The JSON value of a record, scalar, optional, list, map, timestamp, bytes or duration.
template <class J = nlohmann::ordered_json, class T>
J ToJson(const T& value);

namespace json_detail {

template <class J>
class Writer {
 public:
  explicit Writer(J& out) : out_(out) {}

  template <class T>
  void Field(std::string_view, std::string_view jsonName, const T& value, util::Omit omit = util::kAlways) {
    if (omit == util::kOmitEmpty && IsEmptyValue(value)) return;
    Set(std::string(jsonName), ToJson<J>(value));
  }

  template <class T>
  void Embed(std::string_view, const T& value) {
    J inner = ToJson<J>(value);
    for (auto it = inner.begin(); it != inner.end(); ++it) Set(it.key(), std::move(it.value()));
  }

 private:
  // An embedded field does not replace a shallower one of the same name.
  void Set(const std::string& key, J value) {
    if (out_.contains(key)) return;
    out_[key] = std::move(value);
  }
  J& out_;
};

}  // namespace json_detail

template <class J, class T>
J ToJson(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return J(value);
  } else if constexpr (std::is_same_v<T, bool>) {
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
    return value ? ToJson<J>(*value) : J(nullptr);
  } else if constexpr (util::IsVector<T>::value) {
    if (value.empty()) return J(nullptr);
    J arr = J::array();
    for (const auto& item : value) arr.push_back(ToJson<J>(item));
    return arr;
  } else if constexpr (util::IsStringMap<T>::value) {
    if (value.empty()) return J(nullptr);
    J obj = J::object();
    for (const auto& [k, v] : value) obj[k] = ToJson<J>(v);
    return obj;
  } else {
    static_assert(util::kIsRecord<T>, "value kind without a JSON form");
    J obj = J::object();
    json_detail::Writer<J> w(obj);
    T::Fields(w, value);
    return obj;
  }
}

// Reads a JSON value into `out`. Unknown keys are ignored, null leaves a value at
// its zero; a value of the wrong kind is an error naming its path.
template <class J, class T>
util::Error FromJson(const J& j, T& out, const std::string& path = "");

namespace json_detail {

inline util::Error KindError(const std::string& path, std::string_view want) {
  return util::Errorf("ошибка разбора JSON: поле %q должно быть %s", path.empty() ? "." : path, want);
}

template <class J>
class Reader {
 public:
  Reader(const J& in, const std::string& path) : in_(in), path_(path) {}

  template <class T>
  void Field(std::string_view, std::string_view jsonName, T& value, util::Omit = util::kAlways) {
    if (err_) return;
    auto it = in_.find(std::string(jsonName));
    if (it == in_.end()) return;
    err_ = FromJson(*it, value, path_ + "." + std::string(jsonName));
  }

  template <class T>
  void Embed(std::string_view, T& value) {
    if (err_) return;
    err_ = FromJson(in_, value, path_);
  }

  util::Error err() const { return err_; }

 private:
  const J& in_;
  const std::string& path_;
  util::Error err_;
};

}  // namespace json_detail

template <class J, class T>
util::Error FromJson(const J& j, T& out, const std::string& path) {
  using json_detail::KindError;
  if (j.is_null()) {
    out = T{};
    return {};
  }
  if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) return KindError(path, "строкой");
    out = j.template get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) return KindError(path, "логическим значением");
    out = j.template get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    if (!j.is_number_integer()) return KindError(path, "целым числом");
    if constexpr (std::is_signed_v<T>) {
      if (j.is_number_unsigned() && j.template get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
        return KindError(path, "целым числом в допустимых пределах");
      int64_t v = j.template get<int64_t>();
      if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
          v > static_cast<int64_t>(std::numeric_limits<T>::max()))
        return KindError(path, "целым числом в допустимых пределах");
      out = static_cast<T>(v);
    } else {
      if (!j.is_number_unsigned()) return KindError(path, "неотрицательным целым числом");
      uint64_t v = j.template get<uint64_t>();
      if (v > static_cast<uint64_t>(std::numeric_limits<T>::max()))
        return KindError(path, "целым числом в допустимых пределах");
      out = static_cast<T>(v);
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!j.is_number()) return KindError(path, "числом");
    out = j.template get<double>();
  } else if constexpr (std::is_same_v<T, util::Duration>) {
    if (!j.is_string()) return KindError(path, "строкой длительности");
    auto d = util::Duration::Parse(j.template get<std::string>());
    if (!d) return util::Errorf("ошибка разбора JSON: поле %q: %w", path, d.error());
    out = *d;
  } else if constexpr (std::is_same_v<T, Time>) {
    if (!j.is_string()) return KindError(path, "строкой времени RFC 3339");
    auto t = Time::Parse(j.template get<std::string>());
    if (!t) return util::Errorf("ошибка разбора JSON: поле %q: %w", path, t.error());
    out = *t;
  } else if constexpr (std::is_same_v<T, Bytes>) {
    if (!j.is_string()) return KindError(path, "строкой base64");
    auto b = Base64Decode(j.template get<std::string>());
    if (!b) return util::Errorf("ошибка разбора JSON: поле %q: %w", path, b.error());
    out = std::move(*b);
  } else if constexpr (util::IsOptional<T>::value) {
    typename T::value_type inner{};
    if (auto err = FromJson(j, inner, path)) return err;
    out = std::move(inner);
  } else if constexpr (util::IsVector<T>::value) {
    if (!j.is_array()) return KindError(path, "списком");
    T result;
    size_t i = 0;
    for (const auto& item : j) {
      typename T::value_type v{};
      if (auto err = FromJson(item, v, path + "[" + std::to_string(i++) + "]")) return err;
      result.push_back(std::move(v));
    }
    out = std::move(result);
  } else if constexpr (util::IsStringMap<T>::value) {
    if (!j.is_object()) return KindError(path, "объектом");
    T result;
    for (auto it = j.begin(); it != j.end(); ++it) {
      typename T::mapped_type v{};
      if (auto err = FromJson(it.value(), v, path + "." + it.key())) return err;
      result[it.key()] = std::move(v);
    }
    out = std::move(result);
  } else {
    static_assert(util::kIsRecord<T>, "value kind without a JSON form");
    if (!j.is_object()) return KindError(path, "объектом");
    json_detail::Reader<J> r(j, path);
    T::Fields(r, out);
    return r.err();
  }
  return {};
}

// The compact JSON text of a record (Go's json.Marshal); fails only when the
// record cannot be encoded.
template <class T>
util::Expected<std::string> Marshal(const T& value) {
  try {
    return DumpCompact(ToJson<nlohmann::ordered_json>(value));
  } catch (const std::exception& e) {
    return util::Errorf("ошибка кодирования JSON: %s", e.what());
  }
}

// Parses JSON text into a record.
template <class T>
util::Error Unmarshal(std::string_view text, T& out) {
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(text, nullptr, false);
  if (j.is_discarded()) return util::Errorf("ошибка разбора JSON: некорректный документ");
  return FromJson(j, out);
}

}  // namespace apis::v1beta2
