// Host key verification against OpenSSH known-hosts files (same file format as ssh).
#pragma once

#include <string>
#include <vector>

#include "util/error.h"

namespace hostremote {

// The administrator's known-hosts file: .ssh/known_hosts in the user's home directory
// (util::HomeDir, the same home every other path of the program starts from).
std::string DefaultKnownHostsPath();
inline constexpr const char* kSystemKnownHostsPath = "/etc/ssh/ssh_known_hosts";

// A server's public host key: its type name ("ssh-ed25519", "ssh-rsa", ...) and wire blob.
struct HostKey {
  std::string type;
  std::string blob;
  static util::Expected<HostKey> FromBase64(const std::string& base64);
  std::string Base64() const;
};

// The name a host is recorded under: "host" for port 22, "[host]:port" otherwise.
std::string KnownHostName(const std::string& host, int port);

// True when `name` matches an OpenSSH host pattern list ("a,*.b,!c.b") or a hashed
// entry ("|1|salt|hash").
bool MatchHostField(const std::string& field, const std::string& name);

// Host key algorithms to offer, in OpenSSH's order, with those of already recorded
// key types first (as ssh does), so both programs settle on the same key.
std::vector<std::string> HostKeyAlgorithms(const std::vector<std::string>& recordedTypes);

// A user file (read and appended to) and a system-wide file (read only).
class KnownHosts {
 public:
  KnownHosts(std::string userFile, std::string systemFile)
      : userFile_(std::move(userFile)), systemFile_(std::move(systemFile)) {}

  // Key types recorded for the host in either file, first seen first.
  util::Expected<std::vector<std::string>> RecordedTypes(const std::string& host, int port) const;

  // Succeeds when a recorded key of the host equals `key`. A host with keys recorded
  // but none equal (another key, or a key of another type) fails; so does a revoked
  // key. A host with nothing recorded is appended to the user file under a lock.
  util::Error Verify(const std::string& host, int port, const HostKey& key) const;

  const std::string& userFile() const { return userFile_; }

 private:
  std::string userFile_, systemFile_;
};

}  // namespace hostremote
