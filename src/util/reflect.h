// Field lists for records that are written in more than one form (the cluster
// file, the kubeadm documents, resource JSON). A record type R lists its fields once:
//
//   struct R {
//     TypeMeta typeMeta;
//     std::string name;
//     template <class V, class Self> static void Fields(V& v, Self& self) {
//       v.Embed("TypeMeta", self.typeMeta);            // Go embedding: inline in JSON,
//                                                      // nested under "typemeta" in the file
//       v.Field("Name", "name", self.name, util::kOmitEmpty);
//     }
//   };
//
// `Self` is R or const R, so one list serves readers and writers. The first name
// is the Go field name, the second the JSON name. Value kinds a visitor must handle:
// std::string, bool, integral types, double, util::Duration, std::optional<T>
// (a Go pointer: absent is null), std::vector<T>, std::map<std::string, T>, and
// records (types with Fields).
//
// Only in records that have no other form than JSON, a list may end with
//   v.Rest("Other", self.other);  // a JSON object: the keys no field names, kept as read
//
// A record's JSON form may differ from Go's encoding/json in key order and empty
// values; the record then names its form (see JsonForm):
//   static constexpr util::JsonForm kJsonForm{.keys = util::JsonForm::kSorted};
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "util/error.h"

namespace util {

enum Omit : bool { kAlways = false, kOmitEmpty = true };

// A wrapped duration (nanoseconds), written as Go writes time.Duration ("4s", "1m0s").
struct Duration {
  int64_t nanos = 0;
  bool operator==(const Duration&) const = default;
  static Duration Seconds(int64_t s) { return Duration{s * 1000000000LL}; }
  std::string String() const;
  // Reads the same text form ("1h2m3.5s", "-1.5s", "300ms"); malformed text and values
  // outside the signed 64-bit range of nanoseconds fail with "time: ..." messages.
  static Expected<Duration> Parse(std::string_view text);
};

template <class T, class = void>
struct IsRecord : std::false_type {};

// How a record is written as JSON (other forms ignore it). Records inside a
// record that names no form of its own take the enclosing record's; the
// outermost default is Go's encoding/json.
struct JsonForm {
  enum Keys : uint8_t { kFieldOrder, kSorted };
  enum Empty : uint8_t { kNull, kEmptyValue };
  // Keys in the order of the field list (embedded records where they are listed),
  // or sorted by byte value.
  Keys keys = kFieldOrder;
  // An empty list or map without omitempty: null (Go's nil), or [] and {}.
  Empty emptyLists = kNull;
  // With omitempty, also leave out a record that writes no key and a zero
  // timestamp (Go never counts a struct as empty).
  bool omitEmptyRecords = false;
};

struct NullVisitor {
  template <class T>
  void Field(std::string_view, std::string_view, T&, Omit = kAlways) {}
  template <class T>
  void Embed(std::string_view, T&) {}
  template <class T>
  void Rest(std::string_view, T&) {}
};

template <class T>
struct IsRecord<T, std::void_t<decltype(T::Fields(std::declval<NullVisitor&>(), std::declval<T&>()))>>
    : std::true_type {};

template <class T>
inline constexpr bool kIsRecord = IsRecord<std::remove_const_t<T>>::value;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};

}  // namespace util
