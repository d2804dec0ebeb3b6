// Trust in the registry, the way SSH trusts a host. A registry whose certificate
// verifies against the system's trust store (with its host name) is trusted as such.
// Any other registry is known by the SHA-256 of its server's public key
// (SubjectPublicKeyInfo), recorded at the first contact in ~/.ordctl/known_registries,
// one line per registry: the registry as given ("host" or "host:port"), a blank, and
// the key's pin in curl's form "sha256//" + Base64. Every later connection must
// present that key; another key fails with ErrRegistryKeyChanged.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "util/error.h"

namespace validator {

// ~/.ordctl/known_registries in the user's home directory.
std::string DefaultKnownRegistriesPath();

struct RegistryTrustOptions {
  std::string knownFile;  // "" : DefaultKnownRegistriesPath()
  std::string caFile;     // "" : the system's trust store
};

// The check of one registry's connections.
struct RegistryTrust {
  bool systemTrusted = false;  // the trust store vouches for it
  std::string pin;             // otherwise the recorded key, "sha256//BASE64"
};

// A registry presenting another key than the one recorded for it.
extern const util::Error ErrRegistryKeyChanged;

// The registry part ("host" or "host:port") of an "https://registry/..." address.
std::string RegistryOfURL(const std::string& url);

// Finds how `registry` is trusted: a connection verified against the trust store, else
// the key the server presents compared with the one recorded (a registry seen for the
// first time is recorded under a lock of the file, and one line on standard error says
// so).
util::Expected<RegistryTrust> TrustRegistry(const std::string& registry, const RegistryTrustOptions& options = {});

// Sets the certificate checks of a request to the registry for `trust`.
void ApplyRegistryTrust(CURL* curl, const RegistryTrust& trust, const RegistryTrustOptions& options = {});

// Lower-case hexadecimal SHA-256 of the bytes.
std::string Sha256Hex(std::string_view data);

}  // namespace validator
