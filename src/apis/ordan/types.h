// The operator's resources OrdanServiceConfig and OrdanRepoConfig (group
// ops.ordan.example, version v1beta1, cluster-scoped) and their JSON form.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apis/meta/meta.h"
#include "util/error.h"
#include "util/reflect.h"

namespace apis::ordan {

// The same text is repeated in the APIVersion default of each kind's TypeMeta below, so changing
// the group or version means changing both places.
inline constexpr const char* GroupName = "ops.ordan.example";
inline constexpr const char* Version = "v1beta1";

// String() joins with a slash: {"ops.ordan.example", "v1beta1"} gives "ops.ordan.example/v1beta1".
struct GroupVersion {
  std::string Group;
  std::string Version;
  std::string String() const { return Group + "/" + Version; }
};
// ops.ordan.example/v1beta1
extern const GroupVersion SchemeGroupVersion;

// Desired operating mode of a service.
using OrdanServiceOperationalMode = std::string;
// The modes are plain strings compared by value. Mode is a std::string alias, so no check here
// keeps it to these three.
inline constexpr const char* ModeAuto = "auto";      // to be deployed
inline constexpr const char* ModeAbsent = "absent";  // not deployed, resource kept
inline constexpr const char* ModeManual = "manual";  // accepted, never chosen by the program

// Labels and annotations put on the service resources.
inline constexpr const char* LabelType = "osc.ordan.example/type";
// LabelTypeSystem is a value for the LabelType key.
inline constexpr const char* LabelTypeSystem = "system";
inline constexpr const char* LabelHidden = "osc.ordan.example/hidden";
inline constexpr const char* AnnotationName = "ordan.example/name";
inline constexpr const char* AnnotationDescription = "ordan.example/description";
inline constexpr const char* AnnotationSingleInstance = "ordan.example/single-instance";

using meta::Condition;
using meta::ListMeta;
using meta::ObjectMeta;
using meta::TypeMeta;

// The form of both kinds and their lists on the wire: keys in field order;
// metadata, spec and status left out when they write no key; lists always written.
inline constexpr util::JsonForm kWireForm{.emptyLists = util::JsonForm::kEmptyValue, .omitEmptyRecords = true};

// Desired deployment of one chart. The order of calls in Fields is the key order on the wire,
// because kWireForm keeps field order.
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
  // The same Fields drives both reading and writing. V is the visitor, and Self is const when
  // writing. Each call passes the C++ name first and the JSON key second. Some keys differ from
  // the name: ChartName is "chart" and ChartVersion is "version".
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // Mode, chart, namespace and reponame carry no kOmitEmpty, so they are written even when
    // empty. The other keys are left out when empty.
    v.Field("Mode", "mode", self.Mode);
    v.Field("ChartName", "chart", self.ChartName);
    v.Field("ChartVersion", "version", self.ChartVersion, util::kOmitEmpty);
    v.Field("Namespace", "namespace", self.Namespace);
    v.Field("RepoName", "reponame", self.RepoName);
    v.Field("Dependency", "dependency", self.Dependency, util::kOmitEmpty);
    v.Field("ExtraArgs", "extraargs", self.ExtraArgs, util::kOmitEmpty);
    v.Field("CustomValues", "customvalues", self.CustomValues, util::kOmitEmpty);
    v.Field("Username", "username", self.Username, util::kOmitEmpty);
    v.Field("Password", "password", self.Password, util::kOmitEmpty);
    v.Field("Insecure", "insecure", self.Insecure, util::kOmitEmpty);
    v.Field("IsCritical", "iscritical", self.IsCritical, util::kOmitEmpty);
  }
};

// Every key here is kOmitEmpty, so an empty status writes no key. kWireForm's omitEmptyRecords
// then drops "status" from the object.
struct OrdanServiceConfigStatus {
  bool Ready = false;
  OrdanServiceOperationalMode CurrentMode;
  std::string CurrentVersion;
  std::string Username;
  std::string Password;
  bool Insecure = false;
  std::vector<Condition> Conditions;
  bool operator==(const OrdanServiceConfigStatus&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Ready", "ready", self.Ready, util::kOmitEmpty);
    v.Field("CurrentMode", "currentmode", self.CurrentMode, util::kOmitEmpty);
    v.Field("CurrentVersion", "currentversion", self.CurrentVersion, util::kOmitEmpty);
    v.Field("Username", "username", self.Username, util::kOmitEmpty);
    v.Field("Password", "password", self.Password, util::kOmitEmpty);
    v.Field("Insecure", "insecure", self.Insecure, util::kOmitEmpty);
    v.Field("Conditions", "conditions", self.Conditions, util::kOmitEmpty);
  }
};

// The TypeMeta defaults mean a default-constructed object already carries its kind and apiVersion.
// Objects built for Create get both without the caller setting them.
struct OrdanServiceConfig {
  ordan::TypeMeta TypeMeta{.Kind = "OrdanServiceConfig", .APIVersion = "ops.ordan.example/v1beta1"};
  ordan::ObjectMeta ObjectMeta;
  OrdanServiceConfigSpec Spec;
  OrdanServiceConfigStatus Status;
  bool operator==(const OrdanServiceConfig&) const = default;
  static constexpr util::JsonForm kJsonForm = kWireForm;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // The top-level keys come from meta::KindFields, which both kinds share.
    meta::KindFields(v, self);
  }
  // All three copy helpers use the defaulted copy. DeepCopyInto writes through out, so out must
  // point to a live object.
  OrdanServiceConfig DeepCopy() const { return *this; }
  void DeepCopyInto(OrdanServiceConfig* out) const { *out = *this; }
  OrdanServiceConfig DeepCopyObject() const { return *this; }
};

// Items holds full objects. kWireForm writes "items" as [] when it is empty.
struct OrdanServiceConfigList {
  ordan::TypeMeta TypeMeta{.Kind = "OrdanServiceConfigList", .APIVersion = "ops.ordan.example/v1beta1"};
  ordan::ListMeta ListMeta;
  std::vector<OrdanServiceConfig> Items;
  bool operator==(const OrdanServiceConfigList&) const = default;
  static constexpr util::JsonForm kJsonForm = kWireForm;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // The list keys come from meta::ListFields, which both list kinds share.
    meta::ListFields(v, self);
  }
  OrdanServiceConfigList DeepCopy() const { return *this; }
  void DeepCopyInto(OrdanServiceConfigList* out) const { *out = *this; }
  OrdanServiceConfigList DeepCopyObject() const { return *this; }
};

// Url is always written. The credentials and Insecure are left out when empty.
struct OrdanRepoConfigSpec {
  std::string Url;
  std::string Username;
  std::string Password;
  bool Insecure = false;
  bool operator==(const OrdanRepoConfigSpec&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    // The C++ name is Url, and the JSON key is the lowercase "url".
    v.Field("Url", "url", self.Url);
    v.Field("Username", "username", self.Username, util::kOmitEmpty);
    v.Field("Password", "password", self.Password, util::kOmitEmpty);
    v.Field("Insecure", "insecure", self.Insecure, util::kOmitEmpty);
  }
};

// Both keys are kOmitEmpty, so an empty status is dropped as a whole, the same as for
// OrdanServiceConfigStatus.
struct OrdanRepoConfigStatus {
  bool Ready = false;
  std::vector<Condition> Conditions;
  bool operator==(const OrdanRepoConfigStatus&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Ready", "ready", self.Ready, util::kOmitEmpty);
    v.Field("Conditions", "conditions", self.Conditions, util::kOmitEmpty);
  }
};

// Same layout and defaults as OrdanServiceConfig, with the repository spec and status.
struct OrdanRepoConfig {
  ordan::TypeMeta TypeMeta{.Kind = "OrdanRepoConfig", .APIVersion = "ops.ordan.example/v1beta1"};
  ordan::ObjectMeta ObjectMeta;
  OrdanRepoConfigSpec Spec;
  OrdanRepoConfigStatus Status;
  bool operator==(const OrdanRepoConfig&) const = default;
  static constexpr util::JsonForm kJsonForm = kWireForm;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    meta::KindFields(v, self);
  }
  // Same copy helpers as the service kind; DeepCopyInto needs a non-null out.
  OrdanRepoConfig DeepCopy() const { return *this; }
  void DeepCopyInto(OrdanRepoConfig* out) const { *out = *this; }
  OrdanRepoConfig DeepCopyObject() const { return *this; }
};

// Same layout as OrdanServiceConfigList, holding OrdanRepoConfig items.
struct OrdanRepoConfigList {
  ordan::TypeMeta TypeMeta{.Kind = "OrdanRepoConfigList", .APIVersion = "ops.ordan.example/v1beta1"};
  ordan::ListMeta ListMeta;
  std::vector<OrdanRepoConfig> Items;
  bool operator==(const OrdanRepoConfigList&) const = default;
  static constexpr util::JsonForm kJsonForm = kWireForm;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    meta::ListFields(v, self);
  }
  OrdanRepoConfigList DeepCopy() const { return *this; }
  void DeepCopyInto(OrdanRepoConfigList* out) const { *out = *this; }
  OrdanRepoConfigList DeepCopyObject() const { return *this; }
};

// JSON in the wire form (kWireForm).
nlohmann::ordered_json ToJSON(const OrdanServiceConfig& v);
// The result is ordered_json, so keys keep the Fields order instead of being sorted.
nlohmann::ordered_json ToJSON(const OrdanServiceConfigList& v);
nlohmann::ordered_json ToJSON(const OrdanRepoConfig& v);
nlohmann::ordered_json ToJSON(const OrdanRepoConfigList& v);
// Parsing of the wire form; unknown keys are ignored (of metadata: kept in Other).
util::Expected<OrdanServiceConfig> OrdanServiceConfigFromJSON(const nlohmann::json& j);
// The FromJSON functions take already parsed JSON and return the record or an error naming the
// kind; they do not parse text.
util::Expected<OrdanServiceConfigList> OrdanServiceConfigListFromJSON(const nlohmann::json& j);
util::Expected<OrdanRepoConfig> OrdanRepoConfigFromJSON(const nlohmann::json& j);
// This is the decoder Watch callers use for OrdanRepoConfig events, since Watch returns raw
// objects.
util::Expected<OrdanRepoConfigList> OrdanRepoConfigListFromJSON(const nlohmann::json& j);

}  // namespace apis::ordan
