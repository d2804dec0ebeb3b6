// Kubeconfig loading, Status decoding, line buffering and polling (no server).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "k8s/client.h"
#include "k8s/errors.h"
#include "k8s/poll.h"
#include "k8s/rest_config.h"
#include "k8s/transport.h"
#include "util/base64.h"

namespace {

// The "other" cluster comes first, with a different server, so choosing a cluster by list position
// instead of by context would give the wrong host. clusterExtra lands under cluster k, and
// userBody under user admin.
std::string Kubeconfig(const std::string& clusterExtra, const std::string& userBody,
                       const std::string& current = "admin@k") {
  return "apiVersion: v1\nkind: Config\ncurrent-context: " + current +
         "\n"
         "clusters:\n- name: other\n  cluster:\n    server: https://10.9.9.9:6443\n"
         "- name: k\n  cluster:\n    server: https://127.0.0.1:6443/\n" +
         clusterExtra +
         "contexts:\n- name: admin@k\n  context:\n    cluster: k\n    user: admin\n"
         "users:\n- name: admin\n  user:\n" +
         userBody;
}

TEST(Kubeconfig, InlineDataOfCurrentContext) {
  std::string ca = util::Base64Encode("CA PEM"), crt = util::Base64Encode("CERT PEM"), key = util::Base64Encode("KEY");
  auto cfg = k8s::RestConfigFromKubeconfig(Kubeconfig("    certificate-authority-data: " + ca + "\n",
                                                      "    client-certificate-data: " + crt +
                                                          "\n    client-key-data: " + key + "\n"));
  ASSERT_TRUE(cfg.ok()) << cfg.error().message();
  // The trailing slash of the server URL is dropped, and each *-data field is base64-decoded.
  EXPECT_EQ(cfg->Host, "https://127.0.0.1:6443");
  EXPECT_EQ(cfg->CAData, "CA PEM");
  EXPECT_EQ(cfg->CertData, "CERT PEM");
  EXPECT_EQ(cfg->KeyData, "KEY");
  EXPECT_FALSE(cfg->Insecure);

  // Data folded over several lines (a literal block) reads the same.
  auto folded = k8s::RestConfigFromKubeconfig(
      Kubeconfig("    certificate-authority-data: |\n      " + ca.substr(0, 4) + "\n      " + ca.substr(4) + "\n",
                 "    token: t\n"));
  ASSERT_TRUE(folded.ok()) << folded.error().message();
  EXPECT_EQ(folded->CAData, "CA PEM");
}

TEST(Kubeconfig, FilesRelativeToKubeconfigAndToken) {
  // The process id in the directory name keeps concurrent runs from sharing files.
  auto dir = std::filesystem::temp_directory_path() / ("kc-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "ca.crt") << "FILE CA";
  // certificate-authority names ca.crt relatively, so it must be resolved against the kubeconfig's
  // directory, not the working directory.
  std::ofstream(dir / "config") << Kubeconfig("    certificate-authority: ca.crt\n", "    token: s3cret\n");
  auto cfg = k8s::RestConfigFromKubeconfigFile((dir / "config").string());
  // The directory is removed before the assertions, so a failing check does not leave files
  // behind.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(cfg.ok()) << cfg.error().message();
  EXPECT_EQ(cfg->CAData, "FILE CA");
  EXPECT_EQ(cfg->BearerToken, "s3cret");
  EXPECT_TRUE(cfg->CertData.empty());
}

// Credentials this client cannot use fail by name instead of turning into anonymous requests.
TEST(Kubeconfig, AuthenticationFormsWeCannotServeAreRefused) {
  struct Case {
    const char* form;
    std::string userBody;
  } cases[] = {
      {"exec", "    exec:\n      apiVersion: client.authentication.k8s.io/v1\n      command: get-token\n"},
      {"auth-provider", "    auth-provider:\n      name: oidc\n      config: {idp-issuer-url: https://idp}\n"},
      {"tokenFile", "    tokenFile: /var/run/secrets/token\n"},
      {"username", "    username: admin\n    password: secret\n"},
  };
  for (const auto& c : cases) {
    auto cfg = k8s::RestConfigFromKubeconfig(Kubeconfig("", c.userBody));
    ASSERT_FALSE(cfg.ok()) << c.form;
    EXPECT_EQ(cfg.error().message(), std::string("способ аутентификации ") + c.form +
                                         " пользователя \"admin\" из kubeconfig не поддерживается: нужны сертификат "
                                         "клиента с ключом или token")
        << c.form;
  }
}

TEST(Kubeconfig, SkippingVerificationTogetherWithCAIsRefused) {
  for (const std::string& ca : {std::string("    certificate-authority-data: ") + util::Base64Encode("CA") + "\n",
                                std::string("    certificate-authority: /etc/ca.crt\n")}) {
    auto cfg = k8s::RestConfigFromKubeconfig(Kubeconfig(ca + "    insecure-skip-tls-verify: true\n", "    token: t\n"));
    ASSERT_FALSE(cfg.ok()) << ca;
    EXPECT_EQ(cfg.error().message(),
              "в kubeconfig для кластера \"k\" заданы и сертификат CA, и insecure-skip-tls-verify: сертификат сервера "
              "либо проверяется по CA, либо не проверяется вовсе");
  }
  auto insecure = k8s::RestConfigFromKubeconfig(Kubeconfig("    insecure-skip-tls-verify: true\n", "    token: t\n"));
  ASSERT_TRUE(insecure.ok()) << insecure.error().message();
  EXPECT_TRUE(insecure->Insecure);

  // Settings made by hand are checked when the client is made.
  k8s::RestConfig both = *insecure;
  both.CAData = "CA";
  EXPECT_EQ(k8s::Client::New(both).error().message(), "заданы и сертификат CA, и отказ от проверки сертификата сервера");
  both.CAData.clear();
  both.CertData = "C";
  EXPECT_EQ(k8s::Client::New(both).error().message(), "задан только сертификат клиента или только его ключ");
}

TEST(Kubeconfig, InvalidInputsFail) {
  const std::string user = "    token: t\n";
  struct Case {
    const char* what;
    std::string data;
  } cases[] = {
      {"not yaml map", "- a\n- b\n"},
      {"broken yaml", "a: [b\n"},
      {"no current context", Kubeconfig("", user, "\"\"")},
      {"unknown context", Kubeconfig("", user, "nope")},
      {"bad base64", Kubeconfig("    certificate-authority-data: '%%%'\n", user)},
      {"certificate without key",
       Kubeconfig("", "    client-certificate-data: " + util::Base64Encode("C") + "\n")},
      {"missing ca file", Kubeconfig("    certificate-authority: /nonexistent/ca.crt\n", user)},
  };
  for (const auto& c : cases) {
    auto cfg = k8s::RestConfigFromKubeconfig(c.data);
    EXPECT_FALSE(cfg.ok()) << c.what;
  }
}

TEST(Status, ReasonFromBodyOrCode) {
  // The reason in a Status body decides the class, so a 409 with AlreadyExists is not a Conflict,
  // and its message comes from the body.
  auto e = k8s::ErrorFromResponse(
      409, R"({"kind":"Status","status":"Failure","message":"jobs.batch \"j\" already exists","reason":"AlreadyExists","code":409})");
  EXPECT_TRUE(k8s::IsAlreadyExists(e));
  EXPECT_FALSE(k8s::IsConflict(e));
  EXPECT_EQ(e.message(), "jobs.batch \"j\" already exists");
  auto c = k8s::ErrorFromResponse(409, R"({"kind":"Status","reason":"Conflict","message":"m"})");
  EXPECT_TRUE(k8s::IsConflict(c));
  // A body that is not a Status falls back to the HTTP code: 404 becomes NotFound, and the message
  // includes the code.
  auto plain = k8s::ErrorFromResponse(404, "<html>gone</html>");
  EXPECT_TRUE(k8s::IsNotFound(plain));
  EXPECT_NE(plain.message().find("404"), std::string::npos);
  EXPECT_TRUE(util::Is(k8s::ErrorFromResponse(503, ""), k8s::ErrServiceUnavailable));
  // Wrapping keeps the classification of the inner error.
  auto wrapped = util::Error::Wrap("outer", k8s::ErrorFromResponse(404, ""));
  EXPECT_TRUE(k8s::IsNotFound(wrapped));
}

// NextLine yields only complete lines and strips the \r of \r\n. An unfinished tail waits in
// Pending until later appends complete it. "\n\n" yields an empty line.
TEST(LineBuffer, KeepsPartialLinesAcrossAppends) {
  k8s::LineBuffer b;
  b.Append("{\"type\":\"ADD");
  EXPECT_FALSE(b.NextLine().has_value());
  b.Append("ED\"}\r\n{\"x\"");
  EXPECT_EQ(b.NextLine().value_or("none"), "{\"type\":\"ADDED\"}");
  EXPECT_FALSE(b.NextLine().has_value());
  EXPECT_EQ(b.Pending(), "{\"x\"");
  b.Append(":1}\n\n");
  EXPECT_EQ(b.NextLine().value_or("none"), "{\"x\":1}");
  EXPECT_EQ(b.NextLine().value_or("none"), "");
}

// Adds up the requested delays instead of sleeping, and returns true so Poll carries on. This lets
// the 180 s scenarios run instantly.
class CountingSleeper : public k8s::Sleeper {
 public:
  bool Sleep(const util::Context&, std::chrono::milliseconds d) override {
    slept += d;
    return true;
  }
  std::chrono::milliseconds slept{0};
};

TEST(Poll, AttemptsAfterEachIntervalUntilDoneErrorOrTimeout) {
  using std::chrono::seconds;
  CountingSleeper s1;
  int calls = 0;
  // With a 5 s interval, the condition becomes true on the third call, after three sleeps: 3 × 5 =
  // 15 s.
  EXPECT_FALSE(k8s::Poll(util::Context(), seconds(5), seconds(180), [&]() -> util::Expected<bool> { return ++calls == 3; }, s1));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(s1.slept, seconds(15));  // the first attempt comes one interval after the start

  CountingSleeper s2;
  calls = 0;
  // The condition is never met, so there are 180 / 5 = 36 calls and sleeps totalling exactly the
  // 180 s timeout, and then ErrWaitTimeout.
  auto err = k8s::Poll(util::Context(), seconds(5), seconds(180), [&]() -> util::Expected<bool> { return ++calls < 0; }, s2);
  EXPECT_TRUE(util::Is(err, k8s::ErrWaitTimeout));
  EXPECT_EQ(calls, 36);
  EXPECT_EQ(s2.slept, seconds(180));

  CountingSleeper s3;
  auto boom = util::Error::New("boom");
  // An error from the condition ends Poll after the single 5 s sleep before the first call, and it
  // is returned as the same error.
  err = k8s::Poll(util::Context(), seconds(5), seconds(180), [&]() -> util::Expected<bool> { return boom; }, s3);
  EXPECT_TRUE(util::Is(err, boom));
  EXPECT_EQ(s3.slept, seconds(5));
}

}  // namespace
