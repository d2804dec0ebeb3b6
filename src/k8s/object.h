// Safe reads of fields of plain JSON objects: a missing or mistyped field reads as empty.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace k8s {

// The object under `key`, or an empty object.
const nlohmann::json& ObjectField(const nlohmann::json& obj, const std::string& key);
// The array under `key`, or an empty array.
const nlohmann::json& ArrayField(const nlohmann::json& obj, const std::string& key);
// The text under `key`, or "".
std::string StringField(const nlohmann::json& obj, const std::string& key);
// The integer under `key` when it is one that fits int64_t (no fraction, no text).
std::optional<int64_t> IntegerField(const nlohmann::json& obj, const std::string& key);
// metadata.name, metadata.namespace and metadata.labels (texts only) of an object.
std::string NameOf(const nlohmann::json& obj);
std::string NamespaceOf(const nlohmann::json& obj);
std::map<std::string, std::string> LabelsOf(const nlohmann::json& obj);

}  // namespace k8s
