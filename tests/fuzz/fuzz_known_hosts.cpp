// Reading a known-hosts file the way the host-key check does: the input's first line
// is the host name looked up, the rest is the file's content, written to a file of a
// temporary directory for each input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_tempdir.h"
#include "hostremote/known_hosts.h"

namespace {

void WriteWhole(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const size_t nl = in.find('\n');
  const std::string host = in.substr(0, nl);
  const std::string content = nl == std::string::npos ? std::string() : in.substr(nl + 1);

  const std::string userFile = FuzzTempDir() + "/known_hosts";
  WriteWhole(userFile, content);
  hostremote::KnownHosts known(userFile, FuzzTempDir() + "/none");
  // An ed25519 key: "ssh-ed25519" and 32 bytes.
  static const auto key = hostremote::HostKey::FromBase64(
      "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl");
  if (!key) std::abort();
  for (int port : {22, 2222}) {
    if (auto types = known.RecordedTypes(host, port)) (void)hostremote::HostKeyAlgorithms(*types);
    (void)known.Verify(host, port, *key);
  }
  (void)hostremote::HostKey::FromBase64(content);
  return 0;
}
