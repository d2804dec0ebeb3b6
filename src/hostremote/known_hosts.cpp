/*
 * Reads OpenSSH known-hosts files and matches a host name against each entry's host field, either
 * plain patterns with negation or salted HMAC-SHA1 hashes. It then judges a server's key as
 * matching, mismatching, revoked or unknown. Verify combines the system and user files and appends
 * an unknown host to the user file, holding an exclusive flock and checking again first.
 * RecordedTypes and HostKeyAlgorithms let the connecting side prefer algorithms of keys already
 * recorded.
 */
#include "hostremote/known_hosts.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "util/base64.h"
#include "util/file.h"
#include "util/format.h"
#include "util/text.h"

namespace hostremote {
namespace {

bool B64Decode(std::string_view in, std::string* out) {
  auto plain = util::Base64Decode(in);
  if (!plain) return false;
  *out = std::move(*plain);
  return true;
}

struct Entry {
  std::string marker;  // "", "@revoked", "@cert-authority"
  std::string hosts;
  std::string type;
  std::string blob;
};

// Each line splits on whitespace into an optional @marker, the host field, the key type and the
// base64 key; anything after is ignored. Blank, '#', short or undecodable lines are dropped
// without error.
std::vector<Entry> ParseKnownHosts(const std::string& text) {
  std::vector<Entry> entries;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    Entry e;
    std::string first, b64;
    if (!(f >> first) || first[0] == '#') continue;
    if (first[0] == '@') {
      e.marker = first;
      if (!(f >> first)) continue;
    }
    e.hosts = first;
    if (!(f >> e.type >> b64)) continue;
    if (!B64Decode(b64, &e.blob)) continue;
    entries.push_back(std::move(e));
  }
  return entries;
}

// Reads a whole file; a missing file is empty.
util::Expected<std::string> ReadOptional(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file, or a path through something that is not a directory, reads as empty, so a
    // host with no files is simply unknown.
    if (errno == ENOENT || errno == ENOTDIR) return std::string();
    return util::Errorf("ошибка чтения файла известных узлов %s: %s", path, util::ToLower(std::strerror(errno)));
  }
  std::string s;
  char buf[16384];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) s.append(buf, size_t(n));
  }
  int e = errno;
  ::close(fd);
  if (n < 0) return util::Errorf("ошибка чтения файла известных узлов %s: %s", path, util::ToLower(std::strerror(e)));
  return s;
}

// OpenSSH host patterns: '*' any run of characters, '?' one character, no classes.
// On a mismatch only the last '*' takes one more character, so a pattern of many stars
// costs at most length(pattern) * length(name) steps instead of growing exponentially.
bool Glob(const char* p, const char* s) {
  const char* star = nullptr;  // the last '*' seen
  const char* resume = nullptr;  // where the text the star covers ends
  while (*s) {
    if (*p == '*') {
      star = p++;
      resume = s;
    } else if (*p && (*p == '?' || *p == *s)) {
      ++p;
      ++s;
    } else if (star) {
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return !*p;
}

bool MatchPattern(const std::string& pattern, const std::string& name) {
  // Both sides are lowered, so matching ignores case.
  return Glob(util::ToLower(pattern).c_str(), util::ToLower(name).c_str());
}

bool MatchHashed(const std::string& field, const std::string& name) {
  // |1|base64(salt)|base64(HMAC-SHA1(salt, name))
  auto parts = util::Split(field.substr(3), "|");
  // field.substr(3) dropped the "|1|" prefix, so a well-formed rest is salt and hash split by one
  // '|'. A hashed field holds one name, so lists and negation do not apply.
  if (parts.size() != 2) return false;
  std::string salt, hash;
  if (!B64Decode(parts[0], &salt) || !B64Decode(parts[1], &hash)) return false;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(EVP_sha1(), salt.data(), int(salt.size()), reinterpret_cast<const unsigned char*>(name.data()), name.size(),
            mac, &len))
    return false;
  // Equal only when the stored hash has the digest's length and the same bytes.
  return hash.size() == len && std::memcmp(hash.data(), mac, len) == 0;
}

enum class Found { kNone, kMatch, kMismatch, kRevoked };

// An equal revoked key returns at once, whatever its position, while @cert-authority and other
// marked lines never count. A host with plain entries but none equal in both type and blob is a
// mismatch, even when only other key types are recorded.
Found Check(const std::vector<Entry>& entries, const std::string& name, const HostKey& key) {
  bool any = false, match = false;
  for (const auto& e : entries) {
    if (!MatchHostField(e.hosts, name) || e.marker == "@cert-authority") continue;
    bool equal = e.type == key.type && e.blob == key.blob;
    if (e.marker == "@revoked") {
      if (equal) return Found::kRevoked;
      continue;
    }
    if (!e.marker.empty()) continue;
    any = true;
    match = match || equal;
  }
  return match ? Found::kMatch : any ? Found::kMismatch : Found::kNone;
}

// kMatch and kNone give no error; the message names the user file, whichever file held the entry.
util::Error Report(Found f, const std::string& name, const HostKey& key, const std::string& file) {
  switch (f) {
    case Found::kRevoked:
      return util::Errorf("ключ узла %s (%s) отозван в %s", name, key.type, file);
    case Found::kMismatch:
      return util::Errorf("ключ узла %s (%s) не совпадает с записанным в %s", name, key.type, file);
    default:
      return {};
  }
}

}  // namespace

std::string DefaultKnownHostsPath() {
  const std::string home = util::HomeDir();
  // Without a home directory the path is relative, so it resolves against the current working
  // directory.
  if (!home.empty()) return home + "/.ssh/known_hosts";
  return ".ssh/known_hosts";
}

util::Expected<HostKey> HostKey::FromBase64(const std::string& base64) {
  HostKey k;
  // The wire blob starts with a 4-byte big-endian length followed by the key type name, e.g.
  // length 11 then "ssh-ed25519".
  if (!B64Decode(base64, &k.blob) || k.blob.size() < 4) return util::Error::New("неверный открытый ключ узла");
  uint32_t n = (uint8_t(k.blob[0]) << 24) | (uint8_t(k.blob[1]) << 16) | (uint8_t(k.blob[2]) << 8) | uint8_t(k.blob[3]);
  // The length must be nonzero and fit in the bytes after the first four; size() - 4 cannot
  // underflow after the size check above.
  if (n == 0 || n > k.blob.size() - 4) return util::Error::New("неверный открытый ключ узла");
  k.type = k.blob.substr(4, n);
  return k;
}

std::string HostKey::Base64() const { return util::Base64Encode(blob); }

std::string KnownHostName(const std::string& host, int port) {
  // Port 2222 on host "a" gives "[a]:2222", the form ssh writes for ports other than 22.
  if (port == 22) return host;
  return "[" + host + "]:" + std::to_string(port);
}

bool MatchHostField(const std::string& field, const std::string& name) {
  if (util::HasPrefix(field, "|1|")) return MatchHashed(field, name);
  bool matched = false;
  // Empty pieces are skipped, and a matching negated piece rejects at once, whatever the order.
  // For "a,*.b,!c.b", "d.b" matches and "c.b" does not.
  for (const auto& p : util::Split(field, ",")) {
    if (p.empty()) continue;
    if (p[0] == '!') {
      if (MatchPattern(p.substr(1), name)) return false;
    } else if (MatchPattern(p, name)) {
      matched = true;
    }
  }
  return matched;
}

std::vector<std::string> HostKeyAlgorithms(const std::vector<std::string>& recordedTypes) {
  // Each algorithm is paired with the key type it verifies; both RSA-SHA2 algorithms use "ssh-rsa"
  // keys.
  static const std::vector<std::pair<std::string, std::string>> kOrder = {
      {"ssh-ed25519", "ssh-ed25519"},
      {"ecdsa-sha2-nistp256", "ecdsa-sha2-nistp256"},
      {"ecdsa-sha2-nistp384", "ecdsa-sha2-nistp384"},
      {"ecdsa-sha2-nistp521", "ecdsa-sha2-nistp521"},
      {"rsa-sha2-512", "ssh-rsa"},
      {"rsa-sha2-256", "ssh-rsa"},
  };
  std::vector<std::string> first, rest;
  for (const auto& [alg, type] : kOrder) {
    bool known = false;
    for (const auto& t : recordedTypes) known = known || t == type;
    (known ? first : rest).push_back(alg);
  }
  // The split keeps table order within each part: recorded {"ssh-rsa"} gives rsa-sha2-512 and
  // rsa-sha2-256, then ed25519 and the three ECDSA algorithms.
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

util::Expected<std::vector<std::string>> KnownHosts::RecordedTypes(const std::string& host, int port) const {
  std::vector<std::string> types;
  std::string name = KnownHostName(host, port);
  // The user file is read first, so its types come first; a read error in either file ends the
  // call.
  for (const auto* file : {&userFile_, &systemFile_}) {
    auto text = ReadOptional(*file);
    if (!text) return text.error();
    for (const auto& e : ParseKnownHosts(*text)) {
      if (!e.marker.empty() || !MatchHostField(e.hosts, name)) continue;
      bool seen = false;
      for (const auto& t : types) seen = seen || t == e.type;
      if (!seen) types.push_back(e.type);
    }
  }
  return types;
}

util::Error KnownHosts::Verify(const std::string& host, int port, const HostKey& key) const {
  const std::string name = KnownHostName(host, port);
  auto sys = ReadOptional(systemFile_);
  if (!sys) return sys.error();
  std::vector<Entry> entries = ParseKnownHosts(*sys);
  auto user = ReadOptional(userFile_);
  if (!user) return user.error();
  auto userEntries = ParseKnownHosts(*user);
  entries.insert(entries.end(), userEntries.begin(), userEntries.end());
  Found f = Check(entries, name, key);
  // kMatch gets an empty error from Report, and a known host is never written.
  if (f != Found::kNone) return Report(f, name, key, userFile_);

  // New host: record it. Concurrent tasks serialise on a lock of the file and look
  // again under it, so a host is recorded once and lines never interleave.
  auto slash = userFile_.rfind('/');
  // Only the last directory level is made, with mode 0700; slash > 0 skips a file directly under
  // the root.
  if (slash != std::string::npos && slash > 0) {
    std::string dir = userFile_.substr(0, slash);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
      return util::Errorf("ошибка записи в файл известных узлов %s: %s", userFile_, util::ToLower(std::strerror(errno)));
  }
  // O_APPEND puts every write at the end; O_RDWR is also needed for the pread below, which
  // O_APPEND does not affect.
  int fd = ::open(userFile_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0)
    return util::Errorf("ошибка записи в файл известных узлов %s: %s", userFile_, util::ToLower(std::strerror(errno)));
  util::Error err;
  // Blocks until any other holder of this file's lock has released it.
  if (::flock(fd, LOCK_EX) != 0) {
    err = util::Errorf("ошибка записи в файл известных узлов %s: %s", userFile_, util::ToLower(std::strerror(errno)));
  } else {
    std::string now;
    char buf[16384];
    ssize_t n;
    off_t off = 0;
    while ((n = ::pread(fd, buf, sizeof buf, off)) > 0) {
      now.append(buf, size_t(n));
      off += n;
    }
    // The system file's first reading is reused; only the user file is read again under the lock.
    auto again = ParseKnownHosts(*sys);
    auto fresh = ParseKnownHosts(now);
    again.insert(again.end(), fresh.begin(), fresh.end());
    f = Check(again, name, key);
    if (f != Found::kNone) {
      err = Report(f, name, key, userFile_);
    } else {
      // A newline is prepended when the file's last line lacks one, so the entry, written as "name
      // type base64", starts its own line.
      std::string line = (!now.empty() && now.back() != '\n' ? "\n" : "") + name + " " + key.type + " " + key.Base64() + "\n";
      if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        err = util::Errorf("ошибка записи в файл известных узлов %s: %s", userFile_, util::ToLower(std::strerror(errno)));
    }
  }
  ::close(fd);  // releases the lock
  return err;
}

}  // namespace hostremote
