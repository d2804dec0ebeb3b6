// Checks that chart values are those a service's generator produces.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <yaml-cpp/yaml.h>

#include "systemservices/params/service_config_params.h"
#include "systemservices/values.h"
#include "util/error.h"

namespace systemservices {

// The shape of a YAML document: mapping keys and sequence lengths, scalars blanked.
inline std::string KeyTree(const YAML::Node& n) {
  switch (n.Type()) {
    case YAML::NodeType::Map: {
      std::string s = "{";
      for (const auto& kv : n) s += kv.first.as<std::string>() + ":" + KeyTree(kv.second) + ",";
      return s + "}";
    }
    case YAML::NodeType::Sequence: {
      std::string s = "[";
      for (const auto& e : n) s += KeyTree(e) + ",";
      return s + "]";
    }
    case YAML::NodeType::Null:
      return "~";
    default:
      return "s";
  }
}

inline std::string KeyTree(const std::string& doc) {
  try {
    return KeyTree(YAML::Load(doc));
  } catch (const std::exception& e) {
    return std::string("unparsable: ") + e.what();
  }
}

// `got` is what `gen` gives for a copy of `p`. A generator that draws a fresh
// secret at every call (two calls on equal params differ) must give the same key tree.
inline ::testing::AssertionResult SameValues(const std::string& name, const util::Expected<std::string>& got,
                                             values::Generator gen, const params::ServiceConfigParams& p) {
  params::ServiceConfigParams a = p, b = p;
  auto want = gen(&a);
  auto again = gen(&b);
  if (got.ok() != want.ok())
    return ::testing::AssertionFailure() << name << ": " << (got.ok() ? "values" : got.error().message()) << " vs "
                                         << (want.ok() ? "values" : want.error().message());
  if (!got.ok()) {
    if (got.error().message() == want.error().message()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << ": " << got.error().message() << " vs " << want.error().message();
  }
  if (*got == *want) return ::testing::AssertionSuccess();
  if (again.ok() && *again != *want && KeyTree(*got) == KeyTree(*want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << name << ":\n" << *got << "\nvs\n" << *want;
}

}  // namespace systemservices
