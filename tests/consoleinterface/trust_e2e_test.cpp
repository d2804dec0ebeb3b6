// The registry known by its key, run as the built program against the lab registry's
// self-signed certificate.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lab/e2e.h"
#include "lab/e2e_checks.h"
#include "lab/https_fixture.h"
#include "lab/lab.h"
#include "util/text.h"

namespace {

using teste2e::Describe;
using teste2e::Env;
using teste2e::RunResult;

constexpr const char* kIngressVIP = "10.213.7.238";

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}


class RegistryTrustE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    env_ = Env::Start(1, &err);
    if (!env_ && !testlab::Lab::Unavailable().empty()) TESTLAB_SKIP(testlab::Lab::Unavailable());
    ASSERT_TRUE(env_) << err;
    // An administrator who has met no registry yet.
    std::filesystem::remove(known());
    dir_ = env_->Path("trusted-registry");
    registry_ = teste2e::ServeRegistry(dir_, Env::SupportedVersions(), &err, testlab::Lab::kMachineAddr);
    ASSERT_TRUE(registry_) << err;
    ASSERT_EQ(teste2e::RecordServedPackages(env_->lab(), dir_), "");
  }

  const testlab::Node& node() const { return env_->lab().node(0); }
  std::string known() const { return env_->home() + "/.ordctl/known_registries"; }

  RunResult Install(const std::vector<std::string>& more = {}) {
    std::vector<std::string> extra = {"--cluster-name", "trust", "--ha-type", "single", "--ingress-vip", kIngressVIP,
                                      "--workdir", env_->Path("workdir"), "--registry", registry_->HostPort()};
    extra.insert(extra.end(), more.begin(), more.end());
    return env_->Run(env_->InstallArgs("cluster", {node().addr}, {}, extra));
  }

  std::unique_ptr<Env> env_;
  std::string dir_;
  std::unique_ptr<testlab::HttpsFixture> registry_;
};

TEST_F(RegistryTrustE2E, KeyRecordedThenRequiredAndAChangedKeyStopsTheRun) {
  const std::string reg = registry_->HostPort();
  const std::string firstPin = teste2e::RegistryPin(registry_->CertDir() + "/cert.pem");

  RunResult first = Install();
  ASSERT_EQ(first.status, 0) << Describe(first);
  EXPECT_NE(first.err.find("Registry " + reg + " добавлен в список известных registry " + known() + " с ключом " +
                           firstPin),
            std::string::npos)
      << Describe(first);
  EXPECT_EQ(Slurp(known()), reg + " " + firstPin + "\n");
  EXPECT_EQ(ModeOf(known()), 0600u);
  EXPECT_EQ(ModeOf(env_->home() + "/.ordctl"), 0700u);
  EXPECT_TRUE(std::ifstream(node().HostPath("/var/lib/ordlab/ordd.installed")).good());

  // The same key: a dry run reads the list of releases again and is content.
  ASSERT_EQ(env_->ResetNodes(), "");
  const size_t before = registry_->Requests().size();
  RunResult second = Install({"--dry-run"});
  EXPECT_EQ(second.status, 0) << Describe(second);
  EXPECT_EQ(second.err.find("добавлен в список известных"), std::string::npos) << Describe(second);
  const auto requests = registry_->Requests();
  ASSERT_GT(requests.size(), before);
  EXPECT_EQ(requests[before], "GET /versions.json");
  EXPECT_EQ(Slurp(known()), reg + " " + firstPin + "\n");

  // The registry comes back on the same address with another key.
  const int port = registry_->Port();
  registry_.reset();
  std::string err;
  registry_ = testlab::HttpsFixture::ServeDir(dir_, &err, testlab::Lab::kMachineAddr, {"--port", std::to_string(port)});
  ASSERT_TRUE(registry_) << err;
  const std::string newPin = teste2e::RegistryPin(registry_->CertDir() + "/cert.pem");
  ASSERT_NE(newPin, firstPin);
  ASSERT_EQ(env_->ResetNodes(), "");
  RunResult changed = Install();
  EXPECT_EQ(changed.status, 1) << Describe(changed);
  for (const std::string& part :
       {"ВНИМАНИЕ: ключ registry " + reg + " изменился!", "Записанный ключ: " + firstPin,
        "предъявленный ключ: " + newPin, "удалите строку 1 из " + known() + ": " + reg + " " + firstPin})
    EXPECT_NE(changed.err.find(part), std::string::npos) << part << "\n" << Describe(changed);
  EXPECT_TRUE(node().Calls().empty()) << "a node was touched";
  EXPECT_EQ(registry_->Requests(), std::vector<std::string>{}) << "only the handshake, no request";
  EXPECT_EQ(Slurp(known()), reg + " " + firstPin + "\n");

  // Without the line the new key is recorded.
  std::ofstream(known(), std::ios::trunc) << "";
  RunResult again = Install({"--dry-run"});
  EXPECT_EQ(again.status, 0) << Describe(again);
  EXPECT_EQ(Slurp(known()), reg + " " + newPin + "\n");
}

}  // namespace
