// The cluster file's YAML form of any record with a `Fields` list: each field under
// its Go name in lower case, embedded records nested under their lower-cased type
// name, durations as {duration: "4s"}, every field written (absent optionals as null).
#pragma once

#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "util/error.h"
#include "util/format.h"
#include "util/reflect.h"
#include "util/text.h"

namespace clusterconfig::filecodec {

// Writes a text as a scalar, quoted when a YAML reader would take it for another type.
void EmitString(YAML::Emitter& out, const std::string& s);

// Declared ahead of Writer because Writer's members call Emit and Emit's record branch creates a
// Writer.
template <class T>
void Emit(YAML::Emitter& out, const T& value);

// Visitor handed to a record's Fields: each Field or Embed call adds one key and its value to the
// mapping the emitter has open. The second name and the Omit argument are ignored.
class Writer {
 public:
  explicit Writer(YAML::Emitter& out) : out_(out) {}
  template <class T>
  void Field(std::string_view goName, std::string_view, T& value, util::Omit = util::kAlways) {
    out_ << YAML::Key << util::ToLower(goName) << YAML::Value;
    Emit(out_, value);
  }
  template <class T>
  void Embed(std::string_view typeName, T& value) {
    out_ << YAML::Key << util::ToLower(typeName) << YAML::Value;
    Emit(out_, value);
  }

 private:
  // Held by reference; a Writer lives only inside the Emit call that made it.
  YAML::Emitter& out_;
};

template <class T>
void Emit(YAML::Emitter& out, const T& value) {
  using V = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<V, std::string>) {
    EmitString(out, value);
  } else if constexpr (std::is_same_v<V, bool>) {
    out << (value ? "true" : "false");
  } else if constexpr (std::is_enum_v<V>) {
    // Enums are written as their number, not as a name.
    out << static_cast<uint64_t>(static_cast<std::underlying_type_t<V>>(value));
  } else if constexpr (std::is_integral_v<V>) {
    if constexpr (std::is_signed_v<V>) {
      out << static_cast<int64_t>(value);
    } else {
      out << static_cast<uint64_t>(value);
    }
  } else if constexpr (std::is_floating_point_v<V>) {
    out << static_cast<double>(value);
  } else if constexpr (std::is_same_v<V, util::Duration>) {
    // Written as a one-key mapping with the duration's text, which DecodeDuration reads back.
    out << YAML::BeginMap << YAML::Key << "duration" << YAML::Value;
    EmitString(out, value.String());
    out << YAML::EndMap;
  } else if constexpr (util::IsOptional<V>::value) {
    if (value) {
      Emit(out, *value);
    } else {
      out << YAML::Null;
    }
  } else if constexpr (util::IsVector<V>::value) {
    // An empty vector is written in flow style as [].
    if (value.empty()) {
      out << YAML::Flow << YAML::BeginSeq << YAML::EndSeq;
    } else {
      out << YAML::BeginSeq;
      for (const auto& item : value) Emit(out, item);
      out << YAML::EndSeq;
    }
  } else if constexpr (util::IsStringMap<V>::value) {
    if (value.empty()) {
      out << YAML::Flow << YAML::BeginMap << YAML::EndMap;
    } else {
      out << YAML::BeginMap;
      for (const auto& [k, item] : value) {
        out << YAML::Key;
        // Keys go through EmitString too, so a key that would read as another type is quoted.
        EmitString(out, k);
        out << YAML::Value;
        Emit(out, item);
      }
      out << YAML::EndMap;
    }
  } else if constexpr (util::kIsRecord<V>) {
    out << YAML::BeginMap;
    Writer w(out);
    V::Fields(w, value);
    out << YAML::EndMap;
  } else {
    // The condition depends on V, so the assertion fires only for a type that reaches this branch.
    static_assert(sizeof(V) == 0, "type not supported by the cluster file codec");
  }
}

// Reads values of the file form; a known key with a value of the wrong kind fails.
template <class T>
util::Error Decode(const YAML::Node& node, const std::string& where, T& value);

util::Error KindError(const std::string& where, const char* expected);
// A mapping whose scalar keys repeat is ambiguous and rejected.
util::Error CheckUniqueKeys(const YAML::Node& node, const std::string& where);
util::Error DecodeScalarString(const YAML::Node& node, const std::string& where, std::string& value);
util::Error DecodeBool(const YAML::Node& node, const std::string& where, bool& value);
util::Error DecodeSigned(const YAML::Node& node, const std::string& where, int64_t min, int64_t max, int64_t& value);
util::Error DecodeUnsigned(const YAML::Node& node, const std::string& where, uint64_t max, uint64_t& value);
util::Error DecodeDouble(const YAML::Node& node, const std::string& where, double& value);
util::Error DecodeDuration(const YAML::Node& node, const std::string& where, util::Duration& value);

// Reads a record through the same Fields visitor as Writer, looking each key up in the mapping.
// The first error is kept and every later field is skipped.
class Reader {
 public:
  Reader(const YAML::Node& node, std::string where) : node_(node), where_(std::move(where)) {}
  template <class T>
  void Field(std::string_view goName, std::string_view, T& value, util::Omit = util::kAlways) {
    Read(util::ToLower(goName), value);
  }
  template <class T>
  void Embed(std::string_view typeName, T& value) {
    Read(util::ToLower(typeName), value);
  }
  util::Error error() const { return err_; }

 private:
  template <class T>
  void Read(const std::string& key, T& value) {
    if (err_) return;
    const YAML::Node child = node_[key];
    if (!child.IsDefined()) return;  // missing: keeps its zero value
    // Error paths grow with each level, as "parent.key"; at the top level the bare key is used.
    err_ = Decode(child, where_.empty() ? key : where_ + "." + key, value);
  }

  // A reference: the node passed in must outlive the Reader, as it does inside Decode.
  const YAML::Node& node_;
  std::string where_;
  util::Error err_;
};

template <class T>
util::Error Decode(const YAML::Node& node, const std::string& where, T& value) {
  using V = std::remove_cv_t<T>;
  // A null value at any level, as in "key:" or "key: null", resets the target to a default value;
  // for an optional that means empty.
  if (node.IsNull()) {
    value = V{};
    return {};
  }
  if constexpr (std::is_same_v<V, std::string>) {
    return DecodeScalarString(node, where, value);
  } else if constexpr (std::is_same_v<V, bool>) {
    return DecodeBool(node, where, value);
  } else if constexpr (std::is_enum_v<V>) {
    using U = std::underlying_type_t<V>;
    if constexpr (std::is_signed_v<U>) {
      int64_t v = 0;
      // Enums are range-checked against their underlying type, so 256 is refused for a uint8_t
      // enum.
      if (auto e = DecodeSigned(node, where, std::numeric_limits<U>::min(), std::numeric_limits<U>::max(), v)) return e;
      value = static_cast<V>(static_cast<U>(v));
    } else {
      uint64_t v = 0;
      if (auto e = DecodeUnsigned(node, where, std::numeric_limits<U>::max(), v)) return e;
      value = static_cast<V>(static_cast<U>(v));
    }
    return {};
  } else if constexpr (std::is_integral_v<V>) {
    if constexpr (std::is_signed_v<V>) {
      int64_t v = 0;
      if (auto e = DecodeSigned(node, where, std::numeric_limits<V>::min(), std::numeric_limits<V>::max(), v)) return e;
      value = static_cast<V>(v);
    } else {
      uint64_t v = 0;
      if (auto e = DecodeUnsigned(node, where, std::numeric_limits<V>::max(), v)) return e;
      value = static_cast<V>(v);
    }
    return {};
  } else if constexpr (std::is_floating_point_v<V>) {
    double v = 0;
    if (auto e = DecodeDouble(node, where, v)) return e;
    value = static_cast<V>(v);
    return {};
  } else if constexpr (std::is_same_v<V, util::Duration>) {
    return DecodeDuration(node, where, value);
  } else if constexpr (util::IsOptional<V>::value) {
    // A present optional decodes into a fresh value, not into what it held before.
    typename V::value_type inner{};
    if (auto e = Decode(node, where, inner)) return e;
    value = std::move(inner);
    return {};
  } else if constexpr (util::IsVector<V>::value) {
    if (!node.IsSequence()) return KindError(where, "последовательность");
    // The result is built aside and assigned only when every element decoded, so a failure leaves
    // the vector unchanged.
    V out;
    out.reserve(node.size());
    for (size_t i = 0; i < node.size(); ++i) {
      typename V::value_type item{};
      // Element errors name the index, as "<where>[2]".
      if (auto e = Decode(node[i], util::Sprintf("%s[%d]", where, i), item)) return e;
      out.push_back(std::move(item));
    }
    value = std::move(out);
    return {};
  } else if constexpr (util::IsStringMap<V>::value) {
    if (!node.IsMap()) return KindError(where, "отображение");
    V out;
    for (auto it = node.begin(); it != node.end(); ++it) {
      std::string key;
      if (auto e = DecodeScalarString(it->first, where, key)) return e;
      typename V::mapped_type item{};
      if (auto e = Decode(it->second, where + "." + key, item)) return e;
      // A key met twice keeps the later value; string maps, unlike records, are not checked for
      // repeated keys.
      out[key] = std::move(item);
    }
    value = std::move(out);
    return {};
  } else if constexpr (util::kIsRecord<V>) {
    if (!node.IsMap()) return KindError(where, "отображение");
    if (auto e = CheckUniqueKeys(node, where)) return e;
    Reader r(node, where);
    // Fields fills value in place, so on an error the fields read before it are already changed.
    V::Fields(r, value);
    return r.error();
  } else {
    static_assert(sizeof(V) == 0, "type not supported by the cluster file codec");
  }
}

// The record as a YAML document of the file form.
template <class R>
util::Expected<std::string> Marshal(const R& record) {
  YAML::Emitter out;
  // Absent optionals are written as lowercase null.
  out.SetNullFormat(YAML::LowerNull);
  try {
    Emit(out, record);
  } catch (const std::exception& ex) {
    return util::Errorf("%s", ex.what());
  }
  // The emitter can also fail without throwing; its last error is returned then.
  if (!out.good()) return util::Errorf("%s", out.GetLastError());
  std::string text = out.c_str();
  // The document ends with a newline.
  text += "\n";
  return text;
}

// Parses a YAML document of the file form into `record` (unknown keys ignored).
util::Error ParseDocument(const std::string& data, YAML::Node& root);

template <class R>
util::Error Unmarshal(const std::string& data, R& record) {
  YAML::Node root;
  // ParseDocument leaves only a non-null mapping root, and the empty where makes top-level keys
  // appear bare in messages.
  if (auto e = ParseDocument(data, root)) return e;
  try {
    // Exceptions raised by yaml-cpp while decoding become errors instead of escaping.
    return Decode(root, "", record);
  } catch (const std::exception& ex) {
    return util::Errorf("%s", ex.what());
  }
}

}  // namespace clusterconfig::filecodec
