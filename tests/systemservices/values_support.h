// Helpers of the chart-values tests: parsing a document into its key tree and
// comparing with reviewed golden files.
#pragma once

#include <yaml-cpp/yaml.h>

#include <string>
#include <vector>

#include "systemservices/params/service_config_params.h"

namespace values_test {

// The kind a scalar reads back as: "text", "bool", "int", or "other" (null, float,
// a YAML 1.1 boolean such as "yes", ...). A quoted scalar is always "text".
std::string ScalarKind(const YAML::Node& n);

// One line per leaf, in document order: "path: kind", the path made of mapping keys
// joined by "/" and list positions as "[i]"; an empty mapping is "{}", an empty list "[]".
std::vector<std::string> KeyTree(const YAML::Node& doc);

// Every mapping of the document has its keys in ascending byte order; the first
// offending path otherwise.
std::string FirstUnsortedMapping(const YAML::Node& doc);

// The document parses as one YAML mapping.
YAML::Node ParseDocument(const std::string& text);

// Text of the golden file testdata/values/<name>.
std::string ReadGolden(const std::string& name);

// Compares with the golden file line by line. A golden line holding "<hex16>" matches
// any 16 lowercase hexadecimal characters there, which `hex16` (when not null)
// receives. On a difference the actual text is left next to the build.
void ExpectGolden(const std::string& name, const std::string& actual, std::string* hex16 = nullptr);

// The node at `path` ("a/b[0]/c", as KeyTree writes paths); an undefined node when absent.
YAML::Node At(const YAML::Node& doc, const std::string& path);

// Lines of a text (without their line feeds).
std::vector<std::string> Lines(const std::string& text);

}  // namespace values_test
