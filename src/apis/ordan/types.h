// The operator's resources OrdanServiceConfig and OrdanRepoConfig (group
// ops.ordan.example, version v1beta1, cluster-scoped) and their JSON form.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace apis::ordan {

inline constexpr const char* GroupName = "ops.ordan.example";
inline constexpr const char* Version = "v1beta1";

struct GroupVersion {
  std::string Group;
  std::string Version;
  std::string String() const { return Group + "/" + Version; }
};
// ops.ordan.example/v1beta1
extern const GroupVersion SchemeGroupVersion;

// Desired operating mode of a service.
using OrdanServiceOperationalMode = std::string;
inline constexpr const char* ModeAuto = "auto";      // to be deployed
inline constexpr const char* ModeAbsent = "absent";  // not deployed, resource kept
inline constexpr const char* ModeManual = "manual";  // accepted, never chosen by the program

// Labels and annotations put on the service resources.
inline constexpr const char* LabelType = "osc.ordan.example/type";
inline constexpr const char* LabelTypeSystem = "system";
inline constexpr const char* LabelHidden = "osc.ordan.example/hidden";
inline constexpr const char* AnnotationName = "ordan.example/name";
inline constexpr const char* AnnotationDescription = "ordan.example/description";
inline constexpr const char* AnnotationSingleInstance = "ordan.example/single-instance";

struct TypeMeta {
  std::string APIVersion;
  std::string Kind;
  bool operator==(const TypeMeta&) const = default;
};

// Object metadata; keys this type does not name are kept in Other and written back.
struct ObjectMeta {
  std::string Name;
  std::string Namespace;
  std::string UID;
  std::string ResourceVersion;
  int64_t Generation = 0;
  std::string CreationTimestamp;  // RFC 3339 text as the server wrote it
  std::map<std::string, std::string> Labels;
  std::map<std::string, std::string> Annotations;
  nlohmann::json Other = nlohmann::json::object();
  bool operator==(const ObjectMeta&) const = default;
  bool Empty() const;
};

struct ListMeta {
  std::string ResourceVersion;
  std::string Continue;
  std::optional<int64_t> RemainingItemCount;
  bool operator==(const ListMeta&) const = default;
};

// A standard Kubernetes condition.
struct Condition {
  std::string Type;
  std::string Status;
  int64_t ObservedGeneration = 0;
  std::string LastTransitionTime;
  std::string Reason;
  std::string Message;
  bool operator==(const Condition&) const = default;
};

struct OrdanServiceConfigSpec {
  OrdanServiceOperationalMode Mode;
  std::string ChartName;
  std::string ChartVersion;
  std::string Namespace;
  std::string RepoName;
  std::vector<std::string> Dependency;
  std::map<std::string, std::string> ExtraArgs;
  std::string CustomValues;
  std::string Username;
  std::string Password;
  bool Insecure = false;
  bool IsCritical = false;
  bool operator==(const OrdanServiceConfigSpec&) const = default;
};

struct OrdanServiceConfigStatus {
  bool Ready = false;
  OrdanServiceOperationalMode CurrentMode;
  std::string CurrentVersion;
  std::string Username;
  std::string Password;
  bool Insecure = false;
  std::vector<Condition> Conditions;
  bool operator==(const OrdanServiceConfigStatus&) const = default;
};

struct OrdanServiceConfig {
  ordan::TypeMeta TypeMeta{"ops.ordan.example/v1beta1", "OrdanServiceConfig"};
  ordan::ObjectMeta ObjectMeta;
  OrdanServiceConfigSpec Spec;
  OrdanServiceConfigStatus Status;
  bool operator==(const OrdanServiceConfig&) const = default;
  OrdanServiceConfig DeepCopy() const { return *this; }
  void DeepCopyInto(OrdanServiceConfig* out) const { *out = *this; }
  OrdanServiceConfig DeepCopyObject() const { return *this; }
};

struct OrdanServiceConfigList {
  ordan::TypeMeta TypeMeta{"ops.ordan.example/v1beta1", "OrdanServiceConfigList"};
  ordan::ListMeta ListMeta;
  std::vector<OrdanServiceConfig> Items;
  OrdanServiceConfigList DeepCopy() const { return *this; }
  void DeepCopyInto(OrdanServiceConfigList* out) const { *out = *this; }
  OrdanServiceConfigList DeepCopyObject() const { return *this; }
};

struct OrdanRepoConfigSpec {
  std::string Url;
  std::string Username;
  std::string Password;
  bool Insecure = false;
  bool operator==(const OrdanRepoConfigSpec&) const = default;
};

struct OrdanRepoConfigStatus {
  bool Ready = false;
  std::vector<Condition> Conditions;
  bool operator==(const OrdanRepoConfigStatus&) const = default;
};

struct OrdanRepoConfig {
  ordan::TypeMeta TypeMeta{"ops.ordan.example/v1beta1", "OrdanRepoConfig"};
  ordan::ObjectMeta ObjectMeta;
  OrdanRepoConfigSpec Spec;
  OrdanRepoConfigStatus Status;
  bool operator==(const OrdanRepoConfig&) const = default;
  OrdanRepoConfig DeepCopy() const { return *this; }
  void DeepCopyInto(OrdanRepoConfig* out) const { *out = *this; }
  OrdanRepoConfig DeepCopyObject() const { return *this; }
};

struct OrdanRepoConfigList {
  ordan::TypeMeta TypeMeta{"ops.ordan.example/v1beta1", "OrdanRepoConfigList"};
  ordan::ListMeta ListMeta;
  std::vector<OrdanRepoConfig> Items;
  OrdanRepoConfigList DeepCopy() const { return *this; }
  void DeepCopyInto(OrdanRepoConfigList* out) const { *out = *this; }
  OrdanRepoConfigList DeepCopyObject() const { return *this; }
};

// JSON in the wire form (keys in declaration order, empty optional keys left out).
nlohmann::ordered_json ToJSON(const OrdanServiceConfig& v);
nlohmann::ordered_json ToJSON(const OrdanServiceConfigList& v);
nlohmann::ordered_json ToJSON(const OrdanRepoConfig& v);
nlohmann::ordered_json ToJSON(const OrdanRepoConfigList& v);
// Parsing of the wire form; unknown keys are ignored (of metadata: kept).
util::Expected<OrdanServiceConfig> OrdanServiceConfigFromJSON(const nlohmann::json& j);
util::Expected<OrdanServiceConfigList> OrdanServiceConfigListFromJSON(const nlohmann::json& j);
util::Expected<OrdanRepoConfig> OrdanRepoConfigFromJSON(const nlohmann::json& j);
util::Expected<OrdanRepoConfigList> OrdanRepoConfigListFromJSON(const nlohmann::json& j);

}  // namespace apis::ordan
