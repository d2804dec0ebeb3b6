/*
 * Reads fields of parsed API objects without throwing: each accessor checks the value's type and
 * otherwise returns an empty value. The empty object and array are function statics returned by
 * reference, so results stay valid and calls chain, as in NameOf.
 */
#include "k8s/object.h"

namespace k8s {

const nlohmann::json& ObjectField(const nlohmann::json& obj, const std::string& key) {
  static const nlohmann::json empty = nlohmann::json::object();
  if (!obj.is_object()) return empty;
  auto it = obj.find(key);
  return it != obj.end() && it->is_object() ? *it : empty;
}

const nlohmann::json& ArrayField(const nlohmann::json& obj, const std::string& key) {
  static const nlohmann::json empty = nlohmann::json::array();
  if (!obj.is_object()) return empty;
  auto it = obj.find(key);
  return it != obj.end() && it->is_array() ? *it : empty;
}

std::string StringField(const nlohmann::json& obj, const std::string& key) {
  if (!obj.is_object()) return "";
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : "";
}

std::optional<int64_t> IntegerField(const nlohmann::json& obj, const std::string& key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  // Parsed non-negative integers are held as unsigned; 2^63 and above give nullopt, as does any
  // number with a fraction, even 1.0.
  if (it->is_number_unsigned()) {
    const auto v = it->get<uint64_t>();
    if (v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<int64_t>();
  return std::nullopt;
}

std::string NameOf(const nlohmann::json& obj) { return StringField(ObjectField(obj, "metadata"), "name"); }
std::string NamespaceOf(const nlohmann::json& obj) { return StringField(ObjectField(obj, "metadata"), "namespace"); }

std::map<std::string, std::string> LabelsOf(const nlohmann::json& obj) {
  std::map<std::string, std::string> out;
  const auto& labels = ObjectField(ObjectField(obj, "metadata"), "labels");
  for (auto it = labels.begin(); it != labels.end(); ++it)
    if (it->is_string()) out[it.key()] = it->get<std::string>();
  return out;
}

}  // namespace k8s
