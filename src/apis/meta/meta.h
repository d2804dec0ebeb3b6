// Kubernetes object metadata shared by every resource kind and configuration
// record: type header, object and list metadata, conditions, the whole-second
// timestamp and raw bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/error.h"
#include "util/reflect.h"

namespace apis::meta {

// A point in time to whole seconds (metav1.Time). The zero value is written as null.
struct Time {
  std::optional<std::chrono::sys_seconds> value;

  bool operator==(const Time&) const = default;
  bool IsZero() const { return !value.has_value(); }
  // The time truncated to whole seconds.
  static Time FromTimePoint(std::chrono::system_clock::time_point tp);
  static Time Now() { return FromTimePoint(std::chrono::system_clock::now()); }
  // "2006-01-02T15:04:05Z" in UTC ("" for the zero value).
  std::string RFC3339() const;
  // Accepts RFC 3339 with "Z" or a numeric offset and optional fractional seconds (dropped).
  static util::Expected<Time> Parse(std::string_view text);
};

// Raw bytes, written in standard base64 (Go's []byte).
using Bytes = std::vector<uint8_t>;

// The type header (metav1.TypeMeta), embedded in every kind. Its fields are listed
// in Go's order (the cluster file writes kind first); JSON documents carry
// apiVersion before kind, so its JSON keys are sorted.
struct TypeMeta {
  std::string Kind;
  std::string APIVersion;

  static constexpr util::JsonForm kJsonForm{.keys = util::JsonForm::kSorted};
  bool operator==(const TypeMeta&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Kind", "kind", self.Kind, util::kOmitEmpty);
    v.Field("APIVersion", "apiVersion", self.APIVersion, util::kOmitEmpty);
  }
};

struct OwnerReference {
  std::string APIVersion;
  std::string Kind;
  std::string Name;
  std::string UID;
  std::optional<bool> Controller;
  std::optional<bool> BlockOwnerDeletion;

  bool operator==(const OwnerReference&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("APIVersion", "apiVersion", self.APIVersion);
    v.Field("Kind", "kind", self.Kind);
    v.Field("Name", "name", self.Name);
    v.Field("UID", "uid", self.UID);
    v.Field("Controller", "controller", self.Controller, util::kOmitEmpty);
    v.Field("BlockOwnerDeletion", "blockOwnerDeletion", self.BlockOwnerDeletion, util::kOmitEmpty);
  }
};

// Object metadata. Keys it does not name (managedFields) are kept in Other as
// read and written back after the named ones.
struct ObjectMeta {
  std::string Name;
  std::string GenerateName;
  std::string Namespace;
  std::string SelfLink;
  std::string UID;
  std::string ResourceVersion;
  int64_t Generation = 0;
  Time CreationTimestamp;
  std::optional<Time> DeletionTimestamp;
  std::optional<int64_t> DeletionGracePeriodSeconds;
  std::map<std::string, std::string> Labels;
  std::map<std::string, std::string> Annotations;
  std::vector<OwnerReference> OwnerReferences;
  std::vector<std::string> Finalizers;
  nlohmann::json Other = nlohmann::json::object();

  bool operator==(const ObjectMeta&) const = default;
  // True when no field is set.
  bool Empty() const { return *this == ObjectMeta{}; }
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Name", "name", self.Name, util::kOmitEmpty);
    v.Field("GenerateName", "generateName", self.GenerateName, util::kOmitEmpty);
    v.Field("Namespace", "namespace", self.Namespace, util::kOmitEmpty);
    v.Field("SelfLink", "selfLink", self.SelfLink, util::kOmitEmpty);
    v.Field("UID", "uid", self.UID, util::kOmitEmpty);
    v.Field("ResourceVersion", "resourceVersion", self.ResourceVersion, util::kOmitEmpty);
    v.Field("Generation", "generation", self.Generation, util::kOmitEmpty);
    // A struct in Go: omitempty drops it only in forms with omitEmptyRecords;
    // elsewhere the zero time is written as null.
    v.Field("CreationTimestamp", "creationTimestamp", self.CreationTimestamp, util::kOmitEmpty);
    v.Field("DeletionTimestamp", "deletionTimestamp", self.DeletionTimestamp, util::kOmitEmpty);
    v.Field("DeletionGracePeriodSeconds", "deletionGracePeriodSeconds", self.DeletionGracePeriodSeconds,
            util::kOmitEmpty);
    v.Field("Labels", "labels", self.Labels, util::kOmitEmpty);
    v.Field("Annotations", "annotations", self.Annotations, util::kOmitEmpty);
    v.Field("OwnerReferences", "ownerReferences", self.OwnerReferences, util::kOmitEmpty);
    v.Field("Finalizers", "finalizers", self.Finalizers, util::kOmitEmpty);
    v.Rest("Other", self.Other);
  }
};

struct ListMeta {
  std::string SelfLink;
  std::string ResourceVersion;
  std::string Continue;
  std::optional<int64_t> RemainingItemCount;

  bool operator==(const ListMeta&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("SelfLink", "selfLink", self.SelfLink, util::kOmitEmpty);
    v.Field("ResourceVersion", "resourceVersion", self.ResourceVersion, util::kOmitEmpty);
    v.Field("Continue", "continue", self.Continue, util::kOmitEmpty);
    v.Field("RemainingItemCount", "remainingItemCount", self.RemainingItemCount, util::kOmitEmpty);
  }
};

// The field list of a resource kind with members TypeMeta, ObjectMeta, Spec and
// Status: the type header inline, then metadata, spec and status (left out when
// they write nothing only in forms with omitEmptyRecords). A kind lists its
// fields with `{ meta::KindFields(v, self); }`.
template <class V, class Self>
void KindFields(V& v, Self& self) {
  v.Embed("TypeMeta", self.TypeMeta);
  v.Field("ObjectMeta", "metadata", self.ObjectMeta, util::kOmitEmpty);
  v.Field("Spec", "spec", self.Spec, util::kOmitEmpty);
  v.Field("Status", "status", self.Status, util::kOmitEmpty);
}

// The same for a list kind with members TypeMeta, ListMeta and Items.
template <class V, class Self>
void ListFields(V& v, Self& self) {
  v.Embed("TypeMeta", self.TypeMeta);
  v.Field("ListMeta", "metadata", self.ListMeta, util::kOmitEmpty);
  v.Field("Items", "items", self.Items);
}

// A standard Kubernetes condition (metav1.Condition).
struct Condition {
  std::string Type;
  std::string Status;
  int64_t ObservedGeneration = 0;
  Time LastTransitionTime;
  std::string Reason;
  std::string Message;

  bool operator==(const Condition&) const = default;
  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("Type", "type", self.Type);
    v.Field("Status", "status", self.Status);
    v.Field("ObservedGeneration", "observedGeneration", self.ObservedGeneration, util::kOmitEmpty);
    v.Field("LastTransitionTime", "lastTransitionTime", self.LastTransitionTime);
    v.Field("Reason", "reason", self.Reason);
    v.Field("Message", "message", self.Message);
  }
};

}  // namespace apis::meta
