/*
 * Defines the group-version value and the JSON conversions of both kinds and their lists. Each
 * ToJSON hands the record to json::ToJson. Each FromJSON goes through one Decode helper, which
 * default-constructs the record and fills it with json::FromJson. On failure, Decode returns an
 * error that names the kind and wraps the codec's error.
 */
#include "apis/ordan/types.h"

#include "apis/json/codec.h"
#include "util/format.h"

namespace apis::ordan {

// Built at static initialization from GroupName and Version. String() yields
// "ops.ordan.example/v1beta1".
const GroupVersion SchemeGroupVersion{GroupName, Version};

namespace {

template <class T>
util::Expected<T> Decode(const nlohmann::json& j, const char* kind) {
  T out;
  // The kind string is put into the message, so a caller can tell which of the four decoders
  // failed.
  if (auto err = json::FromJson(j, out)) return util::Errorf("некорректный JSON %s: %w", kind, err);
  return out;
}

}  // namespace

nlohmann::ordered_json ToJSON(const OrdanServiceConfig& v) { return json::ToJson(v); }
nlohmann::ordered_json ToJSON(const OrdanServiceConfigList& v) { return json::ToJson(v); }
nlohmann::ordered_json ToJSON(const OrdanRepoConfig& v) { return json::ToJson(v); }
nlohmann::ordered_json ToJSON(const OrdanRepoConfigList& v) { return json::ToJson(v); }

util::Expected<OrdanServiceConfig> OrdanServiceConfigFromJSON(const nlohmann::json& j) {
  return Decode<OrdanServiceConfig>(j, "OrdanServiceConfig");
}
util::Expected<OrdanServiceConfigList> OrdanServiceConfigListFromJSON(const nlohmann::json& j) {
  return Decode<OrdanServiceConfigList>(j, "OrdanServiceConfigList");
}
util::Expected<OrdanRepoConfig> OrdanRepoConfigFromJSON(const nlohmann::json& j) {
  return Decode<OrdanRepoConfig>(j, "OrdanRepoConfig");
}
util::Expected<OrdanRepoConfigList> OrdanRepoConfigListFromJSON(const nlohmann::json& j) {
  return Decode<OrdanRepoConfigList>(j, "OrdanRepoConfigList");
}

}  // namespace apis::ordan
