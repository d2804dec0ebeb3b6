/*
 * Implements the params record's methods. Dump walks the declared fields with JsonKeyCollector,
 * which drops omitted empty values and keeps the rest sorted by JSON name, then writes them as one
 * YAML mapping. The secret getters fill their fields lazily from RandToken, so a secret stays the
 * same across calls on one record.
 */
#include "systemservices/params/service_config_params.h"

#include <exception>
#include <map>
#include <variant>
#include <vector>
#include <type_traits>

#include <yaml-cpp/yaml.h>

#include "util/build_settings.h"
#include "util/format.h"
#include "util/url_text.h"
#include "util/yaml_quote.h"

namespace systemservices::params {

namespace {

void EmitText(YAML::Emitter& out, const std::string& s) {
  if (util::YamlNeedsQuotes(s)) out << YAML::DoubleQuoted;
  out << s;
}

using JsonValue = std::variant<std::string, bool, int64_t, std::vector<std::string>>;

// Collects the JSON form's fields by key; the map keeps them sorted.
class JsonKeyCollector {
 public:
  template <class T>
  void Field(std::string_view, std::string_view jsonName, const T& value, util::Omit omit) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::vector<std::string>>) {
      if (omit && value.empty()) return;
      fields[std::string(jsonName)] = value;
    } else if constexpr (std::is_same_v<T, bool>) {
      if (omit && !value) return;
      fields[std::string(jsonName)] = value;
    } else if constexpr (std::is_integral_v<T>) {
      if (omit && value == 0) return;
      fields[std::string(jsonName)] = static_cast<int64_t>(value);
    } else {
      static_assert(sizeof(T) == 0, "unsupported field type");
    }
  }
  template <class T>
  void Embed(std::string_view, T&) {}

  std::map<std::string, JsonValue> fields;
};

void EmitValue(YAML::Emitter& out, const JsonValue& value) {
  if (const auto* s = std::get_if<std::string>(&value)) {
    EmitText(out, *s);
  } else if (const auto* b = std::get_if<bool>(&value)) {
    out << (*b ? "true" : "false");
  } else if (const auto* i = std::get_if<int64_t>(&value)) {
    out << *i;
  } else {
    const auto& list = std::get<std::vector<std::string>>(value);
    if (list.empty()) {
      out << YAML::Null;  // a list the program never fills is null in the JSON form
      return;
    }
    out << YAML::BeginSeq;
    for (const auto& item : list) EmitText(out, item);
    out << YAML::EndSeq;
  }
}

}  // namespace

util::Expected<std::string> ServiceConfigParams::Dump() const {
  try {
    JsonKeyCollector c;
    Fields(c, *this);
    YAML::Emitter out;
    // The empty service lists are emitted as null, and LowerNull makes that read "null" rather
    // than yaml-cpp's default "~".
    out.SetNullFormat(YAML::LowerNull);
    out << YAML::BeginMap;
    for (const auto& [key, value] : c.fields) {
      out << YAML::Key << key << YAML::Value;
      EmitValue(out, value);
    }
    out << YAML::EndMap;
    // Emitter failures surface through good() and GetLastError, and yaml-cpp exceptions are caught
    // below, so no partial YAML is returned. The line feed is appended because the emitter's text
    // ends without one.
    if (!out.good()) return util::Errorf("yaml: %s", out.GetLastError());
    return std::string(out.c_str()) + "\n";
  } catch (const std::exception& ex) {
    return util::Errorf("yaml: %s", ex.what());
  }
}

std::string ServiceConfigParams::GetClusterType() const {
  return ClusterType.empty() ? std::string(ClusterTypeManaged) : ClusterType;
}

std::string ServiceConfigParams::BuildIngressString(std::string_view prefix) const {
  // Skips every leading '*' and '.' in any order. "*.apps.lan" with prefix "vminsert" gives
  // "vminsert.apps.lan". An Ingress made only of such characters gives an empty domain, hence
  // "vminsert.".
  const size_t start = Ingress.find_first_not_of("*.");
  const std::string domain = start == std::string::npos ? std::string() : Ingress.substr(start);
  if (prefix.empty()) return domain;
  return std::string(prefix) + "." + domain;
}

std::string ServiceConfigParams::GetClusterEndpointAddress() const { return util::EndpointHost(ControlPlaneEndpoint); }

bool ServiceConfigParams::IsDefaultRepo() const { return SystemRegistry == settings::kDefaultRegistry; }

namespace {

util::Expected<std::string> Generate(std::string& field, size_t length) {
  // A field already set, whether by the caller or by an earlier call, is returned as it is. The
  // field is written only after RandToken succeeds, so a failure leaves it empty and the next call
  // tries again.
  if (!field.empty()) return field;
  auto token = RandToken(length);
  if (!token) return token.error();
  field = *token;
  return field;
}

}  // namespace

util::Expected<std::string> ServiceConfigParams::GetAdminPassword() { return Generate(OrdanPass, SecretLength); }
util::Expected<std::string> ServiceConfigParams::GetJWTKey() { return Generate(JWTKey, JWTKeyLength); }
util::Expected<std::string> ServiceConfigParams::GetBackendClientSecret() {
  return Generate(BackendAuthClientSecret, SecretLength);
}
util::Expected<std::string> ServiceConfigParams::GetGrafanaClientSecret() {
  return Generate(GrafanaAuthClientSecret, SecretLength);
}
util::Expected<std::string> ServiceConfigParams::GetOpenSearchClientSecret() {
  return Generate(OpensearchAuthClientSecret, SecretLength);
}

}  // namespace systemservices::params
