/*
 * Tests the lazy loading of libcrypto, libcurl and libssh, and the dynlib lookup behind it. The
 * first two tests confirm with dlopen's RTLD_NOLOAD probe that a library is absent before its
 * first call and present after it. They then check that the calls pass their arguments through and
 * return the library's results, including variadic ones. The last test builds dynlib::Library
 * values from a nullptr-terminated symbol list and checks Available and Symbol for a complete
 * list, a list with one unknown name and a missing file. The first two tests depend on running in
 * the order they are defined.
 */
#include "dynlib/loader.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>

namespace {

// Each byte becomes two lowercase hex digits, high nibble first; for example 0xba gives 0xba >> 4
// = 11 -> 'b' and 0xba & 15 = 10 -> 'a'.
std::string Hex(const unsigned char* p, unsigned n) {
  std::string out;
  for (unsigned i = 0; i < n; ++i) out += "0123456789abcdef"[p[i] >> 4], out += "0123456789abcdef"[p[i] & 15];
  return out;
}

// Defined first: run in one process with the next test, libcurl and libssh would bring
// libcrypto in before it.
TEST(LoadedOnUse, CryptoIsLoadedByItsFirstCallAndForwardsEveryArgument) {
  // RTLD_NOLOAD returns a handle only for a library already in the process and never loads it, so
  // null here means nothing has brought libcrypto in yet.
  EXPECT_EQ(::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD), nullptr);

  // Digests of the published test vectors: every argument reaches the library, the
  // results come back through the output arguments.
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  ASSERT_EQ(EVP_Digest("abc", 3, md, &len, EVP_sha256(), nullptr), 1);
  EXPECT_EQ(Hex(md, len), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The successful probe adds a reference to the library, which the dlclose below drops again.
  void* loaded = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(loaded, nullptr);
  if (loaded) ::dlclose(loaded);
  // This call goes through the already loaded library; len is overwritten with the SHA-1 length of
  // 20.
  ASSERT_EQ(EVP_Digest("abc", 3, md, &len, EVP_sha1(), nullptr), 1);
  EXPECT_EQ(Hex(md, len), "a9993e364706816aba3e25717850c26c9cd0d89d");
  const std::string data = "what do ya want for nothing?";
  // HMAC returns the output pointer on success and null on failure.
  ASSERT_NE(HMAC(EVP_sha256(), "Jefe", 4, reinterpret_cast<const unsigned char*>(data.data()), data.size(), md,
                 &len),
            nullptr);
  EXPECT_EQ(Hex(md, len), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");

  unsigned char b64[16] = {};
  // Four input bytes form one full group of three (four characters) and one leftover byte (four
  // characters with "==" padding), giving 8. The zeroed buffer ends the string for EXPECT_STREQ.
  EXPECT_EQ(EVP_EncodeBlock(b64, reinterpret_cast<const unsigned char*>("abcd"), 4), 8);
  EXPECT_STREQ(reinterpret_cast<char*>(b64), "YWJjZA==");
  char secret[] = "secret";
  // Only the six letters are cleansed, so the terminator stays and exactly 6 bytes are compared.
  OPENSSL_cleanse(secret, sizeof secret - 1);
  EXPECT_EQ(std::string(secret, sizeof secret - 1), std::string(6, '\0'));
}

TEST(LoadedOnUse, CurlAndSshAreLoadedByTheirFirstCallAndForwardEveryArgument) {
  // Nothing of this test has called libcurl or libssh yet: neither is in the process.
  EXPECT_EQ(::dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD), nullptr);
  // Each library is probed separately, because loading one must not pull in the other.
  EXPECT_EQ(::dlopen("libssh.so.4", RTLD_NOW | RTLD_NOLOAD), nullptr);

  CURL* h = curl_easy_init();
  ASSERT_NE(h, nullptr);
  void* loaded = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(loaded, nullptr);
  if (loaded) ::dlclose(loaded);
  // A pointer through the variadic setter comes back through the variadic getter.
  int marker = 0;
  // The pointer and the long below both travel through variadic arguments; the timeout must be a
  // long, as libcurl reads it with that type.
  ASSERT_EQ(curl_easy_setopt(h, CURLOPT_PRIVATE, &marker), CURLE_OK);
  ASSERT_EQ(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 1500L), CURLE_OK);
  char* back = nullptr;
  ASSERT_EQ(curl_easy_getinfo(h, CURLINFO_PRIVATE, &back), CURLE_OK);
  EXPECT_EQ(static_cast<void*>(back), &marker);
  // An option number libcurl does not know comes back as CURLE_UNKNOWN_OPTION, which shows the
  // number arrives unchanged.
  EXPECT_EQ(curl_easy_setopt(h, static_cast<CURLoption>(99999), 1L), CURLE_UNKNOWN_OPTION);
  EXPECT_STREQ(curl_easy_strerror(CURLE_UNKNOWN_OPTION), "An unknown option was passed in to libcurl");
  curl_easy_cleanup(h);

  // Using libcurl has still not loaded libssh.
  EXPECT_EQ(::dlopen("libssh.so.4", RTLD_NOW | RTLD_NOLOAD), nullptr);
  ssh_session s = ssh_new();
  ASSERT_NE(s, nullptr);
  // Setting the host only records it; no connection is made, as the next check confirms.
  EXPECT_EQ(ssh_options_set(s, SSH_OPTIONS_HOST, "10.213.7.254"), SSH_OK);
  EXPECT_EQ(ssh_is_connected(s), 0);
  ssh_free(s);
}

TEST(LoadedOnUse, MissingLibraryOrSymbolLeavesItUnavailable) {
  // Each symbol list ends with nullptr.
  static const char* const kZlib[] = {"zlibVersion", nullptr};
  static const char* const kZlibAndMore[] = {"zlibVersion", "ordctl_no_such_function", nullptr};
  static const char* const kAny[] = {"anything", nullptr};
  const dynlib::Library zlib{"libz.so.1", kZlib};
  const dynlib::Library zlibAndMore{"libz.so.1", kZlibAndMore};
  const dynlib::Library missing{"libordctl-no-such.so.1", kAny};

  // Available is true only when the file opens and every listed name resolves.
  ASSERT_TRUE(dynlib::Available(zlib));
  void* direct = ::dlopen("libz.so.1", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(direct, nullptr);
  // Symbol hands back the same address that dlsym finds directly.
  EXPECT_EQ(dynlib::Symbol(zlib, "zlibVersion"), ::dlsym(direct, "zlibVersion"));
  ::dlclose(direct);

  for (int i = 0; i < 2; ++i) {  // the answer stays the same on later calls
    // One unresolvable name makes the whole library unavailable, so even a name that exists in it
    // yields null.
    EXPECT_FALSE(dynlib::Available(zlibAndMore));
    EXPECT_EQ(dynlib::Symbol(zlibAndMore, "zlibVersion"), nullptr);
    EXPECT_FALSE(dynlib::Available(missing));
    EXPECT_EQ(dynlib::Symbol(missing, "anything"), nullptr);
  }
}

}  // namespace
