/*
 * Checks that a version is listed in the registry's versions.json. Get fetches the file over HTTPS
 * after TrustRegistry decides how the registry's certificate is checked, and collects the body
 * through CollectBody up to a fixed limit. DecodeVersions reads the body as a JSON array of
 * strings, and ValidateRegistryVersion looks for an exact match.
 */
#include <curl/curl.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "util/format.h"
#include "validator/registry_trust.h"
#include "validator/validator.h"

namespace validator {

namespace {

constexpr long kRequestTimeoutSeconds = 10;
// 16 << 20 is 16,777,216 bytes.
constexpr size_t kMaxBody = 16 << 20;

struct Response {
  long status = 0;
  std::string body;
  bool tooLarge = false;
};

size_t CollectBody(char* data, size_t size, size_t n, void* user) {
  auto* r = static_cast<Response*>(user);
  size_t len = size * n;
  if (r->body.size() + len > kMaxBody) {
    r->tooLarge = true;
    // Returning fewer bytes than were passed in makes curl abort the transfer with an error;
    // tooLarge then replaces curl's reason.
    return 0;
  }
  r->body.append(data, len);
  return len;
}

// GET `url` of the registry over HTTPS with the time-out, the registry trusted as
// registry_trust.h tells.
util::Expected<Response> Get(const std::string& url) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // Trust is decided again for each request, so a changed key stops this request as well.
  auto trust = TrustRegistry(RegistryOfURL(url));
  if (!trust) return util::Errorf("Get %q: %w", url, trust.error());
  CURL* curl = curl_easy_init();
  if (!curl) return util::Errorf("Get %q: cannot create HTTP client", url);
  Response resp;
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kRequestTimeoutSeconds);
  ApplyRegistryTrust(curl, *trust);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // No proxy from the environment: only the options configure a run.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &resp);
  CURLcode rc = curl_easy_perform(curl);
  // The status is read only after a completed transfer. A 404 still counts as success here and is
  // judged by the caller.
  if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &resp.status);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) {
    std::string reason = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    if (resp.tooLarge) reason = "response body too large";
    return util::Errorf("Get %q: %s", url, reason);
  }
  return resp;
}

}  // namespace

std::vector<std::string> DecodeVersions(const std::string& body) {
  std::vector<std::string> out;
  auto doc = nlohmann::json::parse(body, nullptr, false);
  // Invalid JSON, a non-array, or any non-string entry yields an empty list, so no version can
  // match.
  if (doc.is_discarded() || !doc.is_array()) return {};
  for (const auto& v : doc) {
    if (!v.is_string()) return {};
    out.push_back(v.get<std::string>());
  }
  return out;
}

util::Error ValidateRegistryVersion(const std::string& version, const std::string& registry) {
  auto resp = Get(util::Sprintf("https://%s/versions.json", registry));
  if (!resp) return util::Errorf("ошибка при получении списка версий: %w", resp.error());
  std::vector<std::string> versions;
  // Any status other than 200 also leaves the list empty and ends in the "not supported" error.
  if (resp->status == 200) versions = DecodeVersions(resp->body);
  for (const auto& v : versions) {
    if (v == version) return {};
  }
  return util::Errorf("версия %s не поддерживается", version);
}

}  // namespace validator
