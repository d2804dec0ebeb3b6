/*
 * Tests mirror::RunInstall end to end against a MirrorHost. The fixture makes a temporary dist
 * directory that holds the archive, declares every RequiredTree entry under /opt/ordan present,
 * and scripts the runtime check and the container inspects so that every step succeeds. Each test
 * then changes the options or breaks one behaviour of the host. It runs the install through a
 * selector that hands out the one shared fake host, and compares the console text, the commands
 * recorded in order and the error text. The last test calls MirrorParseFlags directly to see which
 * kind of host it builds from the options.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "hostremote/remote_linux_host.h"
#include "mirror/install.h"
#include "mirror/mirror.h"
#include "mirror/mirror_fake_host.h"

namespace {

using testing_mirror::MirrorHost;
using Reply = testing_nodes::FakeHost::Reply;
// One default context, shared by every call in the file.
util::Context ctx;

// SetUp is also called again inside tests after TearDown. Each call makes a new directory and a
// new host_, but it sets only the options_ fields listed, so local and bundle keep whatever a test
// put there.
class MirrorInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so tmpl itself becomes the new directory's
    // path; a null return fails the setup.
    char tmpl[] = "/tmp/mirror-install-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
    // The content is only a marker: the tests check the uploaded path, not the bytes.
    std::ofstream(dir_ + "/ordan-offline-downloader.tgz") << "archive";
    options_.address = "mirror.lab";
    options_.sshUser = "ordadmin";
    options_.sshPrivateKey = dir_ + "/key";
    options_.distDir = dir_;
    options_.version = "2.5.2";
    host_ = std::make_shared<MirrorHost>();
    // Only these paths and the tree below count as existing directories; any other directory check
    // on the fake host gets ErrPathNotFound.
    host_->dirs = {dir_, "/opt/ordan"};
    host_->filesPresent.insert(dir_ + "/ordan-offline-downloader.tgz");
    for (const auto& e : mirror::RequiredTree) {
      std::string p = "/opt/ordan/" + std::string(e.path);
      // A directory entry of the table ends in "/", which a joined path does not keep, so the last
      // character is dropped before the path is declared.
      if (e.directory) p.pop_back();
      (e.directory ? host_->dirs : host_->filesPresent).insert(p);
    }
    // The fake host matches commands by their start: the runtime check answers with output and no
    // error, and each container inspect fails, which counts as a free name.
    host_->On("cd '/opt/ordan';\n\t      sudo ./check_runtime.sh;", Reply{"podman ok", ""});
    host_->On("sudo docker container inspect", Reply{"[]", "exit status 1"});
  }
  // The exit code of rm is ignored: a failed cleanup must not fail the test.
  void TearDown() override { [[maybe_unused]] int rc = std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // selected_ counts how often RunInstall asks for a host, so tests can prove that refusals come
  // before any host is chosen.
  util::Error Run() {
    selected_ = 0;
    return mirror::RunInstall(ctx, options_, console_, [this](const mirror::InstallOptions&) {
      ++selected_;
      // Every call returns the same shared fake host, so its records add up over all the steps.
      return util::Expected<hostinterface::HostExecPtr>(hostinterface::HostExecPtr(host_));
    });
  }

  std::string dir_;
  mirror::InstallOptions options_;
  std::shared_ptr<MirrorHost> host_;
  // Gathers what RunInstall prints; tests compare it whole or only its end.
  std::ostringstream console_;
  int selected_ = 0;
};

// The upload shows in the host's files rather than its commands. No mkdir appears because both
// directories already exist on the fake host. Then come the unpack, the image download with the
// version, the runtime check, two inspects (the default container name, then ord_ssl.sh), the
// certificates for the address and the mirror on port 443.
TEST_F(MirrorInstallTest, RemoteInstallRunsEveryStepInOrder) {
  util::Error err = Run();
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(console_.str(),
            "\nЗагрузка архива на удаленный хост: ок"
            "\nРаспаковка архива: ок"
            "\nЗагрузка образов: ок"
            "\nПроверка хоста: ок"
            "\nПодготовка хоста: podman ok\nок"
            "\nПроверка контейнеров: ок"
            "\nГенерация сертификатов: ок"
            "\nУстановка зеркала: ок\n");
  const std::string archive = dir_ + "/ordan-offline-downloader.tgz";
  EXPECT_EQ(host_->files.count(archive), 1u);  // uploaded to the same path
  EXPECT_EQ(host_->commands,
            (std::vector<std::string>{
                "tar -xzf '" + archive + "' -C '/opt/ordan'",
                "cd '/opt/ordan';\n\tsudo ./download_images.sh --version '2.5.2';",
                "cd '/opt/ordan';\n\t      sudo ./check_runtime.sh;",
                "sudo docker container inspect 'ord_offline_installer' 2>/dev/null",
                "sudo docker container inspect 'ord_ssl.sh' 2>/dev/null",
                "cd '/opt/ordan';\n\tsudo ./gen_certs.sh --fqdn 'mirror.lab';\n\t",
                "cd '/opt/ordan';\n\t       sudo ./run_repos.sh --port '443' --container 'ord_offline_installer';",
            }));
}

// An address given with blanks around it is checked and used without them: the host
// chosen and the certificates' name are the same address.
TEST_F(MirrorInstallTest, AddressTrimmedOnceUsedEverywhere) {
  // Leading and trailing blanks, tabs and newlines, each in a separate round.
  for (const std::string address : {" mirror.lab", "mirror.lab \t", "\tmirror.lab\n"}) {
    TearDown();  // a fresh directory and host for each address
    SetUp();
    // Empties the console left by the previous round.
    console_.str("");
    options_.address = address;
    std::string chosen;
    // This selector records the address it receives instead of counting calls.
    util::Error err = mirror::RunInstall(ctx, options_, console_, [&](const mirror::InstallOptions& o) {
      chosen = o.address;
      return util::Expected<hostinterface::HostExecPtr>(hostinterface::HostExecPtr(host_));
    });
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(chosen, "mirror.lab");
    EXPECT_EQ(host_->Count("cd '/opt/ordan';\n\tsudo ./gen_certs.sh --fqdn 'mirror.lab';\n\t"), 1) << console_.str();
  }
}

// A local install from a bundle has no upload line and sends no download_images command, yet it
// still prints the image step as done. A distDir that does not exist does not stop it.
TEST_F(MirrorInstallTest, LocalBundleSkipsUploadAndImages) {
  options_.local = true;
  options_.bundle = dir_ + "/ordan-offline-downloader.tgz";
  options_.distDir = "/nowhere";
  ASSERT_FALSE(Run());
  EXPECT_EQ(console_.str(),
            "\nРаспаковка архива: ок\nЗагрузка образов: ок\nПроверка хоста: ок\nПодготовка хоста: podman ok\nок"
            "\nПроверка контейнеров: ок\nГенерация сертификатов: ок\nУстановка зеркала: ок\n");
  // Nothing was uploaded.
  EXPECT_TRUE(host_->files.empty());
  EXPECT_EQ(host_->Count("tar -xzf '" + options_.bundle + "'"), 1);
  EXPECT_EQ(host_->Count("cd '/opt/ordan';\n\tsudo ./download_images.sh"), 0);
}

// Each case is refused during validation: the selector is never called, nothing is printed and no
// command is run. The missing bundle is looked up on the real file system, which is why its
// message is capitalised differently from the fake host's.
TEST_F(MirrorInstallTest, RefusalsBeforeAnyHostIsChosen) {
  struct Case {
    const char* name;
    bool local;
    std::string bundle, address, error;
  } cases[] = {
      {"bundle with a remote install", false, "B", "mirror.lab",
       "Установка из бандла доступна только для локальной машины"},
      {"missing bundle", true, "/nonexistent/b.tgz", "mirror.lab",
       "ошибка получения доступа к файлу бандла /nonexistent/b.tgz: stat /nonexistent/b.tgz: No such file or directory"},
      {"address with a scheme", false, "", "https://mirror.lab",
       "некорректный целевой адрес https://mirror.lab: ошибка, введите корректный адрес узла"},
  };
  for (const auto& c : cases) {
    options_.local = c.local;
    // "B" stands for the real archive made in SetUp.
    options_.bundle = c.bundle == "B" ? dir_ + "/ordan-offline-downloader.tgz" : c.bundle;
    options_.address = c.address;
    EXPECT_EQ(Run().message(), c.error) << c.name;
    EXPECT_EQ(selected_, 0) << c.name;
    EXPECT_EQ(console_.str(), "") << c.name;
    EXPECT_TRUE(host_->commands.empty()) << c.name;
  }
}

// Each case breaks one step. The install must stop with an error that starts with that step's
// prefix, and the console must end with that step's failure line, so no later step printed
// anything. In the containers case a successful inspect means the name is taken; in the runtime
// case the script exits cleanly but prints "error".
TEST_F(MirrorInstallTest, FailingStepEndsTheInstallWithItsMessage) {
  struct Case {
    const char* name;
    std::function<void(MirrorHost&)> breakIt;
    std::string consoleEnd, prefix;
  } cases[] = {
      {"upload", [](MirrorHost& h) { h.FailWrites("disk full"); }, "\nЗагрузка архива на удаленный хост: ",
       "ошибка загрузки архива: ошибка записи файла по пути "},
      {"images", [](MirrorHost& h) { h.On("cd '/opt/ordan';\n\tsudo ./download_images.sh", Reply{"", "exit status 3"}); },
       "\nЗагрузка образов: ошибка", "ошибка загрузки образов ошибка выполнения команды"},
      {"tree", [](MirrorHost& h) { h.filesPresent.erase("/opt/ordan/run_repos.sh"); }, "\nПроверка хоста: ошибка",
       "ошибка проверки параметров узла ошибка проверки узла: 1 error occurred:\n\t* ошибка проверки файла "
       "/opt/ordan/run_repos.sh"},
      {"runtime", [](MirrorHost& h) { h.On("cd '/opt/ordan';\n\t      sudo ./check_runtime.sh;", Reply{"error", ""}); },
       "\nПодготовка хоста: ошибка", "ошибка развертывания рантайма ошибка выполнения команды"},
      {"containers", [](MirrorHost& h) { h.On("sudo docker container inspect 'ord_ssl.sh'", Reply{"[{}]", ""}); },
       "\nПроверка контейнеров: ошибка", "ошибка проверки контейнеров ошибка проверки имен контейнеров"},
      {"certificates", [](MirrorHost& h) { h.On("cd '/opt/ordan';\n\tsudo ./gen_certs.sh", Reply{"", "exit status 1"}); },
       "\nГенерация сертификатов: ошибка", "ошибка генерации сертификатов для зеркала реестра ошибка выполнения"},
      {"mirror", [](MirrorHost& h) { h.On("cd '/opt/ordan';\n\t       sudo ./run_repos.sh", Reply{"", "exit status 1"}); },
       "\nУстановка зеркала: ошибка", "ошибка развертывания зеркала реестра ошибка выполнения"},
  };
  for (const auto& c : cases) {
    SetUp();
    c.breakIt(*host_);
    util::Error err = Run();
    ASSERT_TRUE(err) << c.name;
    // rfind(prefix, 0) == 0 is a starts-with test.
    EXPECT_EQ(err.message().rfind(c.prefix, 0), 0u) << c.name << ": " << err.message();
    const std::string out = console_.str();
    // Guards the substr below against output that is shorter than the expected ending.
    ASSERT_GE(out.size(), c.consoleEnd.size()) << c.name;
    EXPECT_EQ(out.substr(out.size() - c.consoleEnd.size()), c.consoleEnd) << c.name << ": " << out;
    TearDown();
    // selected_ is reset by Run, but the console has to be emptied here for the next case.
    console_.str("");
  }
}

TEST(MirrorParseFlags, ChoosesTheHost) {
  mirror::InstallOptions o;
  o.address = "mirror.lab";
  o.local = true;
  auto local = mirror::MirrorParseFlags(o);
  ASSERT_TRUE(local);
  EXPECT_EQ((*local)->GetManagementAddr(), "127.0.0.1");

  o.local = false;
  EXPECT_EQ(mirror::MirrorParseFlags(o).error().message(),
            "имя пользователя не может быть пустым при развертывании на удаленном хосте");
  o.sshUser = "ordadmin";
  EXPECT_EQ(mirror::MirrorParseFlags(o).error().message(),
            "путь к приватному ключу ssh не может быть пустым при развертывании на удаленном хосте");
  o.sshPrivateKey = "/nonexistent/key";
  EXPECT_EQ(mirror::MirrorParseFlags(o).error().message().rfind("ошибка чтения файла /nonexistent/key: ", 0), 0u);

  char tmpl[] = "/tmp/mirror-key-XXXXXX";
  // mkstemp creates and opens the file; the three bytes written are the expected key.
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "KEY", 3), 3);
  close(fd);
  o.sshPrivateKey = tmpl;
  auto remote = mirror::MirrorParseFlags(o);
  // Removing the file right after the call still leaves PrivateKey equal to "KEY", so the key was
  // read during parsing.
  unlink(tmpl);
  ASSERT_TRUE(remote);
  auto* r = dynamic_cast<hostremote::RemoteLinuxHost*>(remote->get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ManagementAddr, "mirror.lab");
  EXPECT_EQ(r->User, "ordadmin");
  EXPECT_EQ(r->PrivateKey, "KEY");
  EXPECT_EQ(r->Password, "");
}

}  // namespace
