#include "dynlib/loader.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libssh/libssh.h>

namespace {

TEST(LoadedOnUse, CurlAndSshAreLoadedByTheirFirstCallAndForwardEveryArgument) {
  // Nothing of this test has called libcurl or libssh yet: neither is in the process.
  EXPECT_EQ(::dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD), nullptr);
  EXPECT_EQ(::dlopen("libssh.so.4", RTLD_NOW | RTLD_NOLOAD), nullptr);

  CURL* h = curl_easy_init();
  ASSERT_NE(h, nullptr);
  void* loaded = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(loaded, nullptr);
  if (loaded) ::dlclose(loaded);
  // A pointer through the variadic setter comes back through the variadic getter.
  int marker = 0;
  ASSERT_EQ(curl_easy_setopt(h, CURLOPT_PRIVATE, &marker), CURLE_OK);
  ASSERT_EQ(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 1500L), CURLE_OK);
  char* back = nullptr;
  ASSERT_EQ(curl_easy_getinfo(h, CURLINFO_PRIVATE, &back), CURLE_OK);
  EXPECT_EQ(static_cast<void*>(back), &marker);
  EXPECT_EQ(curl_easy_setopt(h, static_cast<CURLoption>(99999), 1L), CURLE_UNKNOWN_OPTION);
  EXPECT_STREQ(curl_easy_strerror(CURLE_UNKNOWN_OPTION), "An unknown option was passed in to libcurl");
  curl_easy_cleanup(h);

  EXPECT_EQ(::dlopen("libssh.so.4", RTLD_NOW | RTLD_NOLOAD), nullptr);
  ssh_session s = ssh_new();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ssh_options_set(s, SSH_OPTIONS_HOST, "10.213.7.254"), SSH_OK);
  EXPECT_EQ(ssh_is_connected(s), 0);
  ssh_free(s);
}

TEST(LoadedOnUse, MissingLibraryOrSymbolLeavesItUnavailable) {
  static const char* const kZlib[] = {"zlibVersion", nullptr};
  static const char* const kZlibAndMore[] = {"zlibVersion", "ordctl_no_such_function", nullptr};
  static const char* const kAny[] = {"anything", nullptr};
  const dynlib::Library zlib{"libz.so.1", kZlib};
  const dynlib::Library zlibAndMore{"libz.so.1", kZlibAndMore};
  const dynlib::Library missing{"libordctl-no-such.so.1", kAny};

  ASSERT_TRUE(dynlib::Available(zlib));
  void* direct = ::dlopen("libz.so.1", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(dynlib::Symbol(zlib, "zlibVersion"), ::dlsym(direct, "zlibVersion"));
  ::dlclose(direct);

  for (int i = 0; i < 2; ++i) {  // the answer stays the same on later calls
    EXPECT_FALSE(dynlib::Available(zlibAndMore));
    EXPECT_EQ(dynlib::Symbol(zlibAndMore, "zlibVersion"), nullptr);
    EXPECT_FALSE(dynlib::Available(missing));
    EXPECT_EQ(dynlib::Symbol(missing, "anything"), nullptr);
  }
}

}  // namespace
