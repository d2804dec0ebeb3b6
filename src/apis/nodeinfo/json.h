// JSON form of the node-information records (and of any record with a field list
// made of strings, numbers, booleans, lists and nested records).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "util/error.h"
#include "util/reflect.h"

namespace apis::nodeinfo {

namespace json_detail {

template <class T>
bool IsEmpty(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) return value.empty();
  else if constexpr (std::is_same_v<T, bool>) return !value;
  else if constexpr (std::is_arithmetic_v<T>) return value == 0;
  else if constexpr (util::IsVector<T>::value) return value.empty();
  else return false;  // records are always written
}

template <class T>
nlohmann::json Encode(const T& value);

struct Writer {
  nlohmann::json& out;
  template <class T>
  void Field(std::string_view, std::string_view key, const T& value, util::Omit omit = util::kAlways) {
    if (omit == util::kOmitEmpty && IsEmpty(value)) return;
    out[std::string(key)] = Encode(value);
  }
  template <class T>
  void Embed(std::string_view, const T& value) {
    T::Fields(*this, value);
  }
};

template <class T>
nlohmann::json Encode(const T& value) {
  if constexpr (util::kIsRecord<T>) {
    nlohmann::json obj = nlohmann::json::object();
    Writer w{obj};
    T::Fields(w, value);
    return obj;
  } else if constexpr (util::IsVector<T>::value) {
    nlohmann::json arr = nlohmann::json::array();
    for (const auto& item : value) arr.push_back(Encode(item));
    return arr;
  } else {
    return nlohmann::json(value);
  }
}

// Decoding throws nlohmann exceptions on type mismatches; Decode catches them.
template <class T>
void DecodeInto(const nlohmann::json& in, T& value);

struct Reader {
  const nlohmann::json& in;
  template <class T>
  void Field(std::string_view, std::string_view key, T& value, util::Omit = util::kAlways) {
    auto it = in.find(std::string(key));
    if (it == in.end() || it->is_null()) return;  // missing keys leave the field as it is
    DecodeInto(*it, value);
  }
  template <class T>
  void Embed(std::string_view, T& value) {
    T::Fields(*this, value);
  }
};

template <class T>
void DecodeInto(const nlohmann::json& in, T& value) {
  if constexpr (util::kIsRecord<T>) {
    if (!in.is_object()) throw nlohmann::json::type_error::create(302, "type must be object, but is " + std::string(in.type_name()), &in);
    Reader r{in};
    T::Fields(r, value);
  } else if constexpr (util::IsVector<T>::value) {
    if (!in.is_array()) throw nlohmann::json::type_error::create(302, "type must be array, but is " + std::string(in.type_name()), &in);
    value.clear();
    for (const auto& item : in) {
      typename T::value_type v{};
      DecodeInto(item, v);
      value.push_back(std::move(v));
    }
  } else {
    in.get_to(value);
  }
}

}  // namespace json_detail

// The record's JSON object.
template <class T>
nlohmann::json ToJson(const T& value) {
  return json_detail::Encode(value);
}

// Fills `value` from JSON text; keys missing from the text leave their fields unchanged.
template <class T>
util::Error FromJson(const std::string& text, T& value) {
  try {
    json_detail::DecodeInto(nlohmann::json::parse(text), value);
  } catch (const std::exception& e) {
    return util::Error::New(e.what());
  }
  return util::Error();
}

}  // namespace apis::nodeinfo
