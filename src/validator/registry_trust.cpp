/*
 * Decides how the program trusts a registry's TLS certificate and sets curl up to match.
 * TrustRegistry first makes a connect-only probe that verifies against the trust store. Only when
 * that probe fails verification does a second probe, with verification off, read the server
 * certificate so PresentedPin can hash its public key. That pin is compared with the registry's
 * line in the known-registries file, or appended under a lock when there is no line.
 * ApplyRegistryTrust then turns the result into curl options for the real requests.
 */
#include "validator/registry_trust.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "util/base64.h"
#include "util/file.h"
#include "util/format.h"
#include "util/text.h"

namespace validator {

// Compare wraps this error into its message, so callers can test for it instead of matching the
// text.
const util::Error ErrRegistryKeyChanged = util::Error::New("ключ registry изменился");

namespace {

constexpr long kProbeTimeoutSeconds = 10;

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

CurlPtr NewProbe(const std::string& registry) {
  static std::once_flag once;
  // curl_global_init must run before any handle is made; call_once runs it once per process even
  // with concurrent callers.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CurlPtr curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return curl;
  const std::string url = util::Sprintf("https://%s/", registry);
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // Connect-only: the probe completes the TLS handshake and sends no HTTP request.
  curl_easy_setopt(curl.get(), CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, kProbeTimeoutSeconds);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https");
  // An empty proxy plus "*" for no-proxy keeps proxy settings in the environment from routing the
  // probe elsewhere.
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  return curl;
}

// Prefers curl's detailed error buffer, and falls back to the generic text for the code when the
// buffer is empty.
std::string CurlFailure(CURLcode rc, const char* errbuf) { return errbuf[0] ? errbuf : curl_easy_strerror(rc); }

// "sha256//BASE64" of the public key in the server certificate of a finished probe
// (CURLOPT_CERTINFO: the chain's first entry is the server's own certificate).
util::Expected<std::string> PresentedPin(CURL* curl) {
  curl_certinfo* chain = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CERTINFO, &chain) != CURLE_OK || !chain || chain->num_of_certs < 1)
    return util::Error::New("registry не предъявил сертификат");
  std::string pem;
  // The "Cert:" field of the first entry holds the certificate in PEM. If there is none, pem stays
  // empty and reading fails below.
  for (curl_slist* item = chain->certinfo[0]; item; item = item->next)
    if (std::strncmp(item->data, "Cert:", 5) == 0) pem = item->data + 5;
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(
      bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
  if (!cert) return util::Error::New("не удалось прочитать сертификат registry");
  unsigned char* der = nullptr;
  // Only the SubjectPublicKeyInfo is hashed, so a new certificate that keeps the same key still
  // matches the pin.
  int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &der);
  if (len <= 0) return util::Error::New("не удалось прочитать открытый ключ registry");
  std::string spki(reinterpret_cast<const char*>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLen = 0;
  EVP_Digest(spki.data(), spki.size(), md, &mdLen, EVP_sha256(), nullptr);
  // This is the form CURLOPT_PINNEDPUBLICKEY accepts, so the recorded pin can be handed to curl
  // unchanged.
  return "sha256//" + util::Base64Encode(std::string_view(reinterpret_cast<const char*>(md), mdLen));
}

// True when the registry's certificate verifies against the trust store with its name;
// false when it does not; an error when no TLS connection could be made at all.
util::Expected<bool> VerifiesWithTrustStore(const std::string& registry, const RegistryTrustOptions& options) {
  CurlPtr curl = NewProbe(registry);
  if (!curl) return util::Error::New("не удалось создать запрос");
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
  // Host check 2 also requires the certificate's name to match the registry, not just a valid
  // chain.
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.caFile.empty()) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, options.caFile.c_str());
  CURLcode rc = curl_easy_perform(curl.get());
  if (rc == CURLE_OK) return true;
  // Only a verification failure leads to pinning. Any other failure, such as a time-out or refused
  // connection, is an error, so an unreachable registry is never recorded.
  if (rc == CURLE_PEER_FAILED_VERIFICATION) return false;
  return util::Errorf("подключение к registry %s: %s", registry, CurlFailure(rc, errbuf));
}

util::Expected<std::string> ServerPin(const std::string& registry) {
  CurlPtr curl = NewProbe(registry);
  if (!curl) return util::Error::New("не удалось создать запрос");
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errbuf);
  // Verification is off only so that whatever certificate the server presents can be read. The key
  // is judged afterwards against the recorded pin.
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_CERTINFO, 1L);
  CURLcode rc = curl_easy_perform(curl.get());
  if (rc != CURLE_OK) return util::Errorf("подключение к registry %s: %s", registry, CurlFailure(rc, errbuf));
  return PresentedPin(curl.get());
}

util::Expected<std::string> ReadKnown(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // A missing file yields empty text, so every registry counts as unknown and is recorded on
    // first contact.
    if (errno == ENOENT) return std::string();
    return util::ErrnoError("open", path, errno);
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The recorded pin of `registry` and its line number (1-based), or 0.
struct Recorded {
  int line = 0;
  std::string pin;
};

Recorded Find(const std::string& text, const std::string& registry) {
  int n = 0;
  // Every line counts, blank ones too, so the number matches the file as an editor shows it. The
  // first line naming the registry wins.
  for (const auto& line : util::Split(text, "\n")) {
    ++n;
    std::istringstream fields(line);
    std::string name, pin;
    // Fields are split on whitespace, so extra fields after the pin are ignored. A line with fewer
    // than two fields never matches.
    if (fields >> name >> pin && name == registry) return {n, pin};
  }
  return {};
}

util::Error Compare(const Recorded& rec, const std::string& registry, const std::string& presented,
                    const std::string& file) {
  // A matching pin gives an empty Error. On a mismatch, the message names the line to delete when
  // the key change is expected.
  if (rec.pin == presented) return {};
  return util::Error::Wrap(
      util::Sprintf("ВНИМАНИЕ: ключ registry %s изменился! Возможно, кто-то выдаёт себя за registry. "
                    "Записанный ключ: %s, предъявленный ключ: %s. Если смена ключа ожидаема, удалите строку %d "
                    "из %s: %s %s",
                    registry, rec.pin, presented, rec.line, file, registry, rec.pin),
      ErrRegistryKeyChanged);
}

util::Error WriteFailure(const std::string& file, int err) {
  return util::Errorf("ошибка записи в файл известных registry %s: %s", file, util::ToLower(std::strerror(err)));
}

// Records `pin` for a registry not yet in the file. Writers serialise on a lock file
// beside it and look again under the lock, so a registry is recorded once.
util::Error Record(const std::string& file, const std::string& registry, const std::string& pin) {
  auto slash = file.rfind('/');
  // Only the last directory level is created, with mode 0700. A missing parent makes mkdir fail,
  // and recording fails with it.
  if (slash != std::string::npos && slash > 0) {
    const std::string dir = file.substr(0, slash);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return WriteFailure(file, errno);
  }
  const std::string lockPath = file + ".lock";
  // Writers take an exclusive flock on this file and hold it while they read, check and rewrite
  // the known file.
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return WriteFailure(lockPath, errno);
  util::Error err;
  if (::flock(fd, LOCK_EX) != 0) {
    err = WriteFailure(lockPath, errno);
  } else if (auto now = ReadKnown(file); !now) {
    err = now.error();
  } else if (Recorded rec = Find(*now, registry); rec.line != 0) {
    err = Compare(rec, registry, pin, file);
  } else {
    std::string text = *now;
    // A last line lacking its line feed gets one first, so the new entry starts a line of its own.
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += registry + " " + pin + "\n";
    // The whole file is written again with the added line, mode 0600.
    err = util::WriteFileAtomic(file, text, 0600, util::ExistingMode::Replace);
    if (!err)
      std::fprintf(stderr, "Registry %s добавлен в список известных registry %s с ключом %s\n", registry.c_str(),
                   file.c_str(), pin.c_str());
  }
  ::close(fd);  // releases the lock
  return err;
}

}  // namespace

std::string DefaultKnownRegistriesPath() {
  const std::string home = util::HomeDir();
  // Without a home directory the path is relative to the current directory.
  return (home.empty() ? std::string(".ordctl") : home + "/.ordctl") + "/known_registries";
}

std::string RegistryOfURL(const std::string& url) {
  std::string rest = url;
  auto scheme = rest.find("://");
  if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
  return rest.substr(0, rest.find_first_of("/?#"));
}

util::Expected<RegistryTrust> TrustRegistry(const std::string& registry, const RegistryTrustOptions& options) {
  const std::string file = options.knownFile.empty() ? DefaultKnownRegistriesPath() : options.knownFile;
  auto verified = VerifiesWithTrustStore(registry, options);
  if (!verified) return verified.error();
  RegistryTrust trust;
  // A registry the trust store vouches for never touches the known file, and its pin stays empty.
  if (*verified) {
    trust.systemTrusted = true;
    return trust;
  }
  auto pin = ServerPin(registry);
  if (!pin) return pin.error();
  trust.pin = *pin;
  auto known = ReadKnown(file);
  if (!known) return known.error();
  // This lookup works on the unlocked read; Record looks again under the lock before writing.
  if (Recorded rec = Find(*known, registry); rec.line != 0) {
    if (auto err = Compare(rec, registry, *pin, file)) return err;
    return trust;
  }
  if (auto err = Record(file, registry, *pin)) return err;
  return trust;
}

void ApplyRegistryTrust(CURL* curl, const RegistryTrust& trust, const RegistryTrustOptions& options) {
  if (trust.systemTrusted) {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Uses the same CA file as the probe, so requests trust what the probe trusted.
    if (!options.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
    return;
  }
  // The recorded key is the check; curl ends the handshake on any other key.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(curl, CURLOPT_PINNEDPUBLICKEY, trust.pin.c_str());
}

std::string Sha256Hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  // Each byte gives two hex digits, high nibble first, so 32 bytes give 64 characters.
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += digits[md[i] >> 4];
    out += digits[md[i] & 15];
  }
  return out;
}

}  // namespace validator
