// Building File entries of the generator.
#pragma once

#include <string>

#include "apis/nodeconfig/types.h"

namespace ncigenerator::detail {

// A file or directory entry; mode is octal text ("0644"), also kept as Perm.
apis::v1beta2::File Entry(const std::string& path, const std::string& type, const std::string& mode,
                          const std::string& content = "", const std::string& owner = "root",
                          const std::string& group = "root");

// A YAML double-quoted scalar of the text.
std::string YamlQuote(const std::string& s);

}  // namespace ncigenerator::detail
