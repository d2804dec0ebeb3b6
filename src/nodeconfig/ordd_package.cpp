/*
 * Downloads the node agent package in the installer itself, once per address and run, and puts it
 * on a node. The node first tries its own curl, then its own wget, and the result is checked
 * against the installer's copy by SHA-256; failing both, the installer's bytes are written to the
 * node. A table of per-address Package entries, each with its own mutex, lets concurrent callers
 * for one address share a single download; the table lock is held only while the entry is found.
 * The run's recorded agent version is kept under a separate lock, and ResetOrddRunState clears
 * both pieces of state for a new run.
 */
#include "nodeconfig/ordd_package.h"

#include <curl/curl.h>

#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "util/build_settings.h"
#include "util/format.h"
#include "util/text.h"
#include "validator/registry_trust.h"

namespace nodeconfig {

namespace {

// One downloaded package, guarded by its own lock while it is fetched.
struct Package {
  std::mutex mutex;
  // Set only after a complete download with status 200; until then, bytes holds nothing usable.
  bool loaded = false;
  std::string bytes;
};

std::mutex packagesMutex;  // guards the table, not the downloads
// Entries are shared_ptr so a caller keeps its entry even if ResetOrddRunState clears the table
// meanwhile.
std::map<std::string, std::shared_ptr<Package>> packages;  // by download address

std::mutex versionMutex;
std::string recordedVersion;

// The body so far; a body over the cap ends the transfer (the callback takes nothing).
struct Body {
  std::string bytes;
  // The cap in bytes, copied from limits.MaxBytes.
  long long max = 0;
  // Set only by Collect, to tell a cap abort apart from other write failures.
  bool tooLarge = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const size_t len = size * count;
  // Returning 0 instead of len makes libcurl abort the transfer with a write error. For example,
  // with max 10 and 8 bytes held, a chunk of 4 gives 12 > 10 and is refused.
  if (static_cast<long long>(body->bytes.size() + len) > body->max) {
    body->tooLarge = true;
    return 0;
  }
  body->bytes.append(data, len);
  return len;
}

}  // namespace

util::Expected<std::string> getOrddPackage(const std::string& address, const OrddDownloadLimits& limits) {
  std::shared_ptr<Package> pkg;
  {
    std::lock_guard<std::mutex> lock(packagesMutex);
    // operator[] creates an empty slot on an address's first use, so all callers for that address
    // get the same entry.
    auto& slot = packages[address];
    if (!slot) slot = std::make_shared<Package>();
    pkg = slot;
  }
  // This lock is held for the whole download: a second caller blocks until the first returns, then
  // gets the loaded bytes. If the first failed, loaded is still false and the second downloads
  // again.
  std::lock_guard<std::mutex> lock(pkg->mutex);
  if (pkg->loaded) return pkg->bytes;

  static std::once_flag curlInit;
  // call_once runs curl_global_init once per process, even when several threads arrive together.
  std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // The registry is checked before any connection; on failure no curl handle is created.
  auto trust = validator::TrustRegistry(validator::RegistryOfURL(address));
  if (!trust) return util::Errorf("ошибка подключения к registry для скачивания ordd %s: %w", address, trust.error());

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl)
    return util::Errorf("ошибка подключения к registry для скачивания ordd %s: %s", address,
                        "не удалось создать запрос");
  Body body;
  body.max = limits.MaxBytes;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str());
  validator::ApplyRegistryTrust(curl.get(), *trust);
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  // Sends the path exactly as built, without libcurl collapsing "../" or "./" segments.
  curl_easy_setopt(curl.get(), CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are followed, but only to HTTPS, like the first request.
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Keeps libcurl from using signals for its timeouts, which matters when several threads download
  // at once.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  // No proxy from the environment: only the options configure a run.
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
  // Together with the empty proxy, this excludes every host from any proxy.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  // Refuses a body whose announced size exceeds the cap before it is read; Collect catches bodies
  // that do not announce their size.
  curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.MaxBytes));
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.ConnectTimeout.count()));
  // The transfer is aborted when it stays below LowSpeedBytes per second for LowSpeedTime seconds.
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, limits.LowSpeedBytes);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.LowSpeedTime.count()));
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(curl.get());
  if (rc != CURLE_OK) {
    // The error buffer is preferred because it often carries more detail than the generic text for
    // the code.
    std::string cause = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    // Announced (Content-Length) or found while reading.
    if (body.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
      cause = util::Sprintf("пакет больше допустимого размера %d байт", limits.MaxBytes);
    return util::Errorf("ошибка подключения к registry для скачивания ordd %s: %s", address, cause);
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // The status is that of the final response after redirects. A failure here leaves the entry
  // unloaded, so the next call retries.
  if (status != 200) return util::Error::New("ошибка подключения к registry для скачивания ordd");
  // The bytes are stored before loaded is set; both happen under the entry's lock.
  pkg->bytes = std::move(body.bytes);
  pkg->loaded = true;
  return pkg->bytes;
}

util::Error CheckOrddRegistry(const std::string& registry) {
  // The development registry of the build skips the checks at start, as it skips the
  // release check; its downloads are checked all the same.
  if (registry == settings::kExemptRegistry) return util::Error();
  auto trust = validator::TrustRegistry(registry);
  // Only a changed registry key stops the run. Any other failure, such as an unreachable registry,
  // falls through to success.
  if (!trust && util::Is(trust.error(), validator::ErrRegistryKeyChanged))
    return util::Errorf("ошибка проверки registry: %w", trust.error());
  return util::Error();
}

std::string NodeCurlCommand(const OrddPackageSource& src) {
  // --insecure turns off certificate checks on the node's side; the file is instead compared with
  // the installer's copy by CheckNodePackage.
  return util::Sprintf("sudo curl --insecure %s -o %s %s", util::CurlDownloadOptions(), util::ShellQuote(src.target),
                       util::ShellQuote(src.address));
}

std::string NodeWgetCommand(const OrddPackageSource& src) {
  return util::Sprintf("sudo wget --no-check-certificate %s %s -O %s", util::WgetDownloadOptions(),
                       util::ShellQuote(src.address), util::ShellQuote(src.target));
}

namespace {

// The node's file at src.target must be the package the installer fetched itself over
// its checked connection to the registry; any other file is removed.
util::Error CheckNodePackage(const util::Context& ctx, const hostinterface::HostExecPtr& exec,
                             const OrddPackageSource& src) {
  const std::string target = util::ShellQuote(src.target);
  // Removes the node's file and passes the given error through, so every failure below leaves no
  // file at the target.
  auto reject = [&](util::Error err) {
    (void)exec->ExecuteShellCommand(ctx, "sudo rm -f " + target);
    return err;
  };
  // Uses the default limits and shares any bytes already cached for this address.
  auto bytes = getOrddPackage(src.address);
  if (!bytes) return reject(util::Errorf("не удалось загрузить файл: %w", bytes.error()));
  const std::string want = validator::Sha256Hex(*bytes);
  auto sum = exec->ExecuteShellCommand(ctx, "sudo sha256sum " + target);
  if (sum.error)
    return reject(util::Errorf("не удалось проверить пакет ordd на узле %s: %w", exec->GetManagementAddr(), sum.error));
  // sha256sum prints "digest  path"; the text up to the first blank, tab or newline is the digest.
  const std::string got = sum.output.substr(0, sum.output.find_first_of(" \t\n"));
  if (got != want)
    return reject(util::Errorf("пакет ordd на узле %s отличается от скачанного установщиком: sha256 %s вместо %s",
                               exec->GetManagementAddr(), got, want));
  return util::Error();
}

}  // namespace

util::Error DownloadOrddPackageToNode(const util::Context& ctx, const hostinterface::HostExecPtr& exec,
                                      const OrddPackageSource& src) {
  // A failed download only moves on to the next way; a node's own download is kept
  // only when it is the installer's package.
  if (!exec->ExecuteShellCommand(ctx, NodeCurlCommand(src)).error) return CheckNodePackage(ctx, exec, src);
  if (!exec->ExecuteShellCommand(ctx, NodeWgetCommand(src)).error) return CheckNodePackage(ctx, exec, src);
  auto bytes = getOrddPackage(src.address);
  if (!bytes) return util::Errorf("не удалось загрузить файл: %w", bytes.error());
  std::istringstream in(*bytes);
  // The installer's bytes need no digest check; they are written as root with mode 0644.
  if (auto err = exec->WriteFile(ctx, true, in, src.target, 0644))
    return util::Errorf("не удалось записать файл ordd на узел: %w", err);
  return util::Error();
}

std::string parseOrddVersion(const std::string& text) {
  // The marker includes two trailing spaces.
  static const std::string marker = "Версия:  ";
  for (const auto& rawLine : util::Split(text, "\n")) {
    std::string line = rawLine;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find(marker) == std::string::npos) continue;
    // "Версия:  2.1.4\r" gives "2.1.4". A line holding the marker later in the line is returned
    // whole.
    if (util::HasPrefix(line, marker)) return line.substr(marker.size());
    return line;
  }
  return "undefined";
}

std::string RecordedOrddVersion() {
  std::lock_guard<std::mutex> lock(versionMutex);
  return recordedVersion;
}

void SetRecordedOrddVersion(const std::string& version) {
  std::lock_guard<std::mutex> lock(versionMutex);
  recordedVersion = version;
}

// Clears the package table and the recorded version; the next download and the next installation
// start afresh.
void ResetOrddRunState() {
  {
    std::lock_guard<std::mutex> lock(packagesMutex);
    packages.clear();  // a download under way keeps its entry until it returns
  }
  SetRecordedOrddVersion("");
}

util::Expected<OrddPackageSource> OrddPackageFor(const std::string& osID, const std::string& version,
                                                 const std::string& registry) {
  static const char* debIDs[] = {"astra", "debian", "ubuntu", "Astra Linux (Orel)"};
  static const char* rpmIDs[] = {"ol", "rels", "rhel", "redos", "rocky"};
  OrddPackageSource src;
  bool known = false;
  // IDs match exactly and case-sensitively; a deb ID also sets src.deb.
  for (const char* id : debIDs)
    if (osID == id) known = src.deb = true;
  for (const char* id : rpmIDs)
    if (osID == id) known = true;
  if (!known) return util::Errorf("не поддерживаемая ОС %s", osID);
  // The version becomes part of a file name on the node and of an address.
  bool safe = !version.empty() && version[0] != '.';
  // For example, "2.1.4-rc1" passes, while "../x" (leading dot, slash) and "2.1 4" (space) are
  // rejected.
  for (char c : version)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_' && c != '+' && c != '~')
      safe = false;
  if (!safe) return util::Errorf("некорректная версия ordd %q", version);
  if (src.deb) {
    src.file = util::Sprintf("ordand_%s_amd64.deb", version);
    src.address = util::Sprintf("https://%s/repository/ordan_deb_universal/pool/s/ordand/%s", registry, src.file);
  } else {
    src.file = util::Sprintf("ordand-%s-1.el7.x86_64.rpm", version);
    src.address = util::Sprintf("https://%s/repository/ordan_rpm_universal/%s", registry, src.file);
  }
  // The node keeps the package under /opt with the same file name as in the address.
  src.target = util::Sprintf("/opt/%s", src.file);
  return src;
}

}  // namespace nodeconfig
