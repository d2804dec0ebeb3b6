// `ordctl mirror download` as the built program on this machine, and the small file
// helpers its tests share.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "lab/e2e.h"
#include "lab/lab.h"
#include "util/text.h"

namespace mirrordownload {

inline std::string Sha256(const std::string& path) {
  std::string out;
  if (testlab::RunLocal("sha256sum " + util::ShellQuote(path), &out) != 0) return "sha256sum failed: " + out;
  return out.substr(0, 64);
}

inline off_t SizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

inline std::string MakeTemp(const std::string& prefix) {
  std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
  return mkdtemp(tmpl.data()) ? tmpl : "";
}

inline void RemoveTree(const std::string& dir) {
  if (dir.rfind("/tmp/", 0) == 0 && dir.size() > 5) testlab::RunLocal("rm -rf " + util::ShellQuote(dir));
}

// The command `mirror download` runs to fetch `url` into `file` from a registry known by
// `pin`, as its errors name it.
inline std::string CurlCommand(const std::string& file, const std::string& url, const std::string& pin) {
  return "code=$(sudo curl --insecure --pinnedpubkey " + util::ShellQuote(pin) + " --fail --silent --show-error --connect-timeout 30 --speed-limit 1024 --speed-time 30 "
         "--write-out '%{http_code}' -o " +
         util::ShellQuote(file) + " -C - " + util::ShellQuote(url) + ") || { rc=$?; [ \"$code\" = 416 ] || exit $rc; }";
}

// `ordctl mirror download` in a mount namespace of its own where /root (the home sudo
// gives curl) is `curlHome`; nothing else of the machine is replaced.
inline teste2e::RunResult Download(const std::string& curlHome, const std::string& home,
                                   const std::vector<std::string>& args,
                                   std::chrono::seconds limit = std::chrono::seconds(60)) {
  std::vector<std::string> all = {"-m", "--propagation", "private", "/bin/sh", "-c",
                                  "mount --bind \"$0\" /root && exec \"$@\"", curlHome,
                                  teste2e::Env::DefaultProgram(), "mirror", "download"};
  all.insert(all.end(), args.begin(), args.end());
  return teste2e::RunProgram("/usr/bin/unshare", all, home, home, limit);
}

using teste2e::AfterFirstContact;

}  // namespace mirrordownload
