// YAML text of a JSON value, written the way the Kubernetes API machinery writes
// its YAML: keys of every mapping in the YAML library's natural order (letters
// compare as characters, digit runs as numbers, other characters before letters),
// two-space indentation, list items at their key's indentation, empty mappings and
// lists in flow form, texts that would read as another type double-quoted.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "apis/json/codec.h"
#include "util/error.h"
#include "util/yaml_quote.h"

namespace apis::kubeadm {

// The YAML document of a value (ends with a line feed); binary values are written as null.
util::Expected<std::string> ToYaml(const nlohmann::ordered_json& value);

// The YAML document of a record's JSON form.
template <class R>
util::Expected<std::string> MarshalYaml(const R& record) {
  return ToYaml(json::ToJson<nlohmann::ordered_json>(record));
}

// True when `a` sorts before `b` as mapping keys.
bool YamlKeyLess(std::string_view a, std::string_view b);

// Texts that would read as another type are double-quoted (the shared rule).
using util::YamlNeedsQuotes;

}  // namespace apis::kubeadm
