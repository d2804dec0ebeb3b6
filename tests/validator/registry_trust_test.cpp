// Trust in a registry against local HTTPS servers: a self-signed server is recorded by
// its key at the first contact and must keep that key; a server whose certificate a
// trusted CA signed is trusted without a record. The program itself always uses the
// system's trust store; here the CA file is given to the function, since the machine's
// own store is not for tests to change.
#include "validator/registry_trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "lab/https_fixture.h"

namespace validator {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// curl's pin of the public key in a PEM certificate, computed by openssl.
std::string PinOf(const std::string& certPem) {
  return "sha256//" + Shell("openssl x509 -pubkey -noout -in '" + certPem +
                            "' | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | base64");
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

class RegistryTrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/registry-trust-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(mkdir((dir_ + "/home").c_str(), 0755), 0);
    opts_.knownFile = dir_ + "/home/.ordctl/known_registries";
    std::string err;
    srv_ = testlab::HttpsFixture::ServeScript(R"({"default": {"body": "package bytes"}})", &err);
    ASSERT_TRUE(srv_) << err;
  }
  void TearDown() override { Shell("rm -rf '" + dir_ + "'"); }

  // GET of the server's "/p" with the checks of `trust`: curl's result.
  CURLcode Fetch(const RegistryTrust& trust) {
    CURL* curl = curl_easy_init();
    const std::string url = srv_->Url("/p");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
    ApplyRegistryTrust(curl, trust, opts_);
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return rc;
  }

  std::string dir_;
  RegistryTrustOptions opts_;
  std::unique_ptr<testlab::HttpsFixture> srv_;
};

TEST_F(RegistryTrustTest, FirstContactRecordsTheKeyAndLaterContactsMustPresentIt) {
  const std::string registry = srv_->HostPort();
  const std::string pin = PinOf(srv_->CertDir() + "/cert.pem");
  ASSERT_EQ(pin.size(), 8u + 44u) << pin;

  auto first = TrustRegistry(registry, opts_);
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_FALSE(first->systemTrusted);
  EXPECT_EQ(first->pin, pin);
  EXPECT_EQ(Slurp(opts_.knownFile), registry + " " + pin + "\n");
  EXPECT_EQ(ModeOf(opts_.knownFile), 0600u);
  EXPECT_EQ(ModeOf(dir_ + "/home/.ordctl"), 0700u);

  auto again = TrustRegistry(registry, opts_);
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_EQ(again->pin, pin);
  EXPECT_EQ(Slurp(opts_.knownFile), registry + " " + pin + "\n");

  // The pin is what every request is checked against.
  EXPECT_EQ(Fetch(*first), CURLE_OK);
  RegistryTrust other = *first;
  other.pin = "sha256//" + std::string(43, 'A') + "=";
  EXPECT_EQ(Fetch(other), CURLE_SSL_PINNEDPUBKEYNOTMATCH);
}

TEST_F(RegistryTrustTest, AnotherKeyFailsNamingTheRegistryBothKeysAndTheLine) {
  const std::string registry = srv_->HostPort();
  const std::string old = "sha256//" + std::string(43, 'B') + "=";
  Shell("mkdir -p '" + dir_ + "/home/.ordctl'");
  const std::string before = "other.example " + old + "\n" + registry + " " + old + "\n";
  std::ofstream(opts_.knownFile) << before;

  auto r = TrustRegistry(registry, opts_);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(util::Is(r.error(), ErrRegistryKeyChanged));
  const std::string& msg = r.error().message();
  for (const std::string& part : {registry, old, PinOf(srv_->CertDir() + "/cert.pem"),
                                  "удалите строку 2 из " + opts_.knownFile + ": " + registry + " " + old})
    EXPECT_NE(msg.find(part), std::string::npos) << part << "\n" << msg;
  EXPECT_EQ(Slurp(opts_.knownFile), before);
}

TEST_F(RegistryTrustTest, ConcurrentFirstContactsRecordOneLine) {
  std::vector<std::thread> threads;
  std::vector<bool> ok(4);
  for (size_t i = 0; i < ok.size(); ++i)
    threads.emplace_back([&, i] { ok[i] = TrustRegistry(srv_->HostPort(), opts_).ok(); });
  for (auto& t : threads) t.join();
  for (bool b : ok) EXPECT_TRUE(b);
  EXPECT_EQ(Slurp(opts_.knownFile), srv_->HostPort() + " " + PinOf(srv_->CertDir() + "/cert.pem") + "\n");
}

// A server certificate signed by a CA: trusted through the CA with its host name and
// recorded nowhere; without the CA among the trusted ones it is pinned like any other.
TEST_F(RegistryTrustTest, CertificateOfATrustedCANeedsNoPin) {
  const std::string ca = dir_ + "/ca", certs = dir_ + "/server";
  ASSERT_EQ(testlab::HttpsFixture::MakeCASignedCert(dir_, "127.0.0.1"), "");
  std::string err;
  // The signed certificate: a later --cert-dir wins over the fixture's own.
  auto srv = testlab::HttpsFixture::ServeDir(dir_, &err, "127.0.0.1", {"--cert-dir", certs});
  ASSERT_TRUE(srv) << err;

  RegistryTrustOptions withCA = opts_;
  withCA.caFile = ca + "/cert.pem";
  auto trusted = TrustRegistry(srv->HostPort(), withCA);
  ASSERT_TRUE(trusted.ok()) << trusted.error().message();
  EXPECT_TRUE(trusted->systemTrusted);
  EXPECT_TRUE(trusted->pin.empty());
  EXPECT_EQ(ModeOf(opts_.knownFile), 0u) << "nothing recorded";

  // The name must match too: "localhost" is not in this certificate.
  auto misnamed = TrustRegistry("localhost:" + std::to_string(srv->Port()), withCA);
  ASSERT_TRUE(misnamed.ok()) << misnamed.error().message();
  EXPECT_FALSE(misnamed->systemTrusted);

  auto untrusted = TrustRegistry(srv->HostPort(), opts_);
  ASSERT_TRUE(untrusted.ok()) << untrusted.error().message();
  EXPECT_FALSE(untrusted->systemTrusted);
  EXPECT_EQ(untrusted->pin, PinOf(certs + "/cert.pem"));
}

TEST(RegistryOfURL, TakesTheAuthority) {
  EXPECT_EQ(RegistryOfURL("https://10.0.0.1:8443/repository/x.deb"), "10.0.0.1:8443");
  EXPECT_EQ(RegistryOfURL("https://reg.example/versions.json"), "reg.example");
  EXPECT_EQ(RegistryOfURL("https://reg.example"), "reg.example");
}

TEST(Sha256Hex, KnownDigest) {
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace validator
