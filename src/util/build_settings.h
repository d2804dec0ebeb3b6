// Build settings: values fixed when the program is built. Nothing here is read
// from the environment or a file at run time.
#pragma once

#include "buildinfo.h"

namespace settings {

inline constexpr const char* kOrdctlVersion = buildinfo::kVersion;      // release version
inline constexpr const char* kOrdctlBuildType = buildinfo::kBuildType;  // "release" for a stable build
inline constexpr const char* kOrdctlCommit = buildinfo::kCommit;        // 8 hex digits

// Built-in default container registry (also the kubeadm image repository).
inline constexpr const char* kDefaultRegistry = "registry.ordan.example";
// Registry exempt from the supported-release check.
inline constexpr const char* kExemptRegistry = "dev-registry.ordan.example";
// Vendor's web site and support address.
inline constexpr const char* kVendorSite = "https://ordan.example";
inline constexpr const char* kSupportEmail = "support@ordan.example";
// Wildcard DNS domain used to derive an ingress host name from an address.
inline constexpr const char* kWildcardDnsDomain = "nip.ordan.example";
// Vulnerability database location for the image scanner.
inline constexpr const char* kVulnDbRepository = "registry.ordan.example/security/vulndb";

// Components version used when the platform release version is not set.
inline constexpr const char* kDefaultComponentsVersion = "2.5.2";

}  // namespace settings
