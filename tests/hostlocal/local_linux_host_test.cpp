/*
 * Tests LocalLinuxHost on the local machine. Each command is run through /bin/sh -c with empty
 * standard input, and a context deadline or cancel kills or skips the shell. Outputs are joined
 * with a "----" line and failures are gathered into a list error. Environment variables are set in
 * the test process itself. The file tests check that WriteFile gives the file its exact mode
 * before any content arrives, that ReadFile returns the bytes unchanged, and which error each
 * existence check returns. A root-only test forks a child that drops to an ordinary user and
 * checks that asRoot calls there fail with ErrNonRoot.
 */
#include "hostlocal/local_linux_host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <vector>

#include "lab/skip.h"
#include "util/text.h"

namespace hostlocal {
namespace {

namespace fs = std::filesystem;
using hostinterface::ErrNonRoot;
using hostinterface::ErrNotDirectory;
using hostinterface::ErrPathNotFound;
using hostinterface::ErrPathRead;

// Each test gets a fresh directory named after the process id; it is emptied before the test and
// removed after it. P names a file inside it.
class LocalHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("hostlocal-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }

  LocalLinuxHost host_;
  util::Context ctx_;
  fs::path dir_;
};

TEST_F(LocalHostTest, CommandOutputsAreJoined) {
  // Only standard output is collected. A "----\n" line separates the outputs of successive
  // commands even when a command prints nothing, so three "true" commands give two separators, and
  // an empty list gives "".
  struct Case {
    std::vector<std::string> commands;
    std::string output;
  } cases[] = {
      {{}, ""},
      {{"printf 'x\\ny'"}, "x\ny"},
      {{"echo a", "echo b"}, "a\n----\nb\n"},
      {{"echo only-stderr >&2", "echo b"}, "----\nb\n"},
      {{"true", "true", "true"}, "----\n----\n"},
  };
  for (const auto& c : cases) {
    auto r = host_.ExecuteShellCommands(ctx_, c.commands);
    EXPECT_FALSE(r.error) << r.error.message();
    EXPECT_EQ(r.output, c.output);
  }
}

TEST_F(LocalHostTest, EveryCommandRunsAndFailuresAreListed) {
  // A failure does not stop later commands. The failed command adds neither output nor a
  // separator, which is why the result is "one\n----\nthree\n" rather than having two separators.
  auto r = host_.ExecuteShellCommands(ctx_, {"echo one", "echo bad >&2; exit 1", "echo three; touch " + P("third")});
  EXPECT_EQ(r.output, "one\n----\nthree\n");
  ASSERT_TRUE(r.error);
  ASSERT_TRUE(r.error.isList());
  ASSERT_EQ(r.error.members().size(), 1u);
  EXPECT_EQ(r.error.members()[0].message(), "ошибка выполнения команды /bin/sh -c echo bad >&2; exit 1: exit status 1");
  // The list error's message adds a count header and a tab-indented bullet for each member.
  EXPECT_EQ(r.error.message(),
            "1 error occurred:\n\t* ошибка выполнения команды /bin/sh -c echo bad >&2; exit 1: exit status 1\n\n");
  EXPECT_TRUE(fs::exists(P("third")));

  auto two = host_.ExecuteShellCommands(ctx_, {"exit 2", "exit 3"});
  ASSERT_TRUE(two.error.isList());
  EXPECT_EQ(two.error.members().size(), 2u);
  EXPECT_EQ(two.output, "");
}

TEST_F(LocalHostTest, EnvironmentIsSetInTheProcess) {
  // The value with a space and a quote reaches the shell untouched, because it is passed through
  // the environment and not spliced into the command text.
  auto r = host_.ExecuteShellCommandWithEnvVars(ctx_, "printf %s \"$ORD_LOCAL_TEST\"", {{"ORD_LOCAL_TEST", "a b'c"}});
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.output, "a b'c");
  // The variable stays set in the test process after the call, so the test unsets it itself.
  ASSERT_NE(std::getenv("ORD_LOCAL_TEST"), nullptr);
  EXPECT_STREQ(std::getenv("ORD_LOCAL_TEST"), "a b'c");
  // A later command without variables still sees it.
  EXPECT_EQ(host_.ExecuteShellCommand(ctx_, "printf %s \"$ORD_LOCAL_TEST\"").output, "a b'c");
  ::unsetenv("ORD_LOCAL_TEST");

  // A name the process cannot take: no command runs.
  auto bad = host_.ExecuteShellCommandsWithEnvVars(ctx_, {"touch " + P("ran")}, {{"A=B", "1"}});
  // A name containing '=' is rejected when setting the variable, and then no command runs at all.
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error.members().at(0).message(), "ошибка установки переменной окружения A=B: invalid argument");
  EXPECT_FALSE(fs::exists(P("ran")));
}

TEST_F(LocalHostTest, StandardInputIsEmpty) {
  // wc -c counts the bytes on standard input, so 0 shows the shell got an empty input.
  auto r = host_.ExecuteShellCommand(ctx_, "wc -c");
  EXPECT_FALSE(r.error);
  EXPECT_EQ(util::TrimSpace(r.output), "0");
}

TEST_F(LocalHostTest, CancelAndDeadlineKillTheShell) {
  auto start = std::chrono::steady_clock::now();
  // The 300 ms deadline must kill "sleep 30"; the 5 s bound shows the call did not wait for it.
  auto r = host_.ExecuteShellCommands(ctx_.WithTimeout(std::chrono::milliseconds(300)), {"sleep 30; echo late", "echo after"});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(5));
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error.members().size(), 2u);  // the second command meets the expired context too
  EXPECT_NE(r.error.members()[0].message().find("signal: killed"), std::string::npos) << r.error.message();
  EXPECT_EQ(r.error.members()[1].message(), "ошибка выполнения команды /bin/sh -c echo after: context deadline exceeded");

  util::Context c;
  // With an already cancelled context the command never starts, so the file is not created.
  c.Cancel();
  auto cancelled = host_.ExecuteShellCommand(c, "touch " + P("x"));
  EXPECT_EQ(cancelled.error.members().at(0).message(),
            "ошибка выполнения команды /bin/sh -c touch " + P("x") + ": context canceled");
  EXPECT_FALSE(fs::exists(P("x")));
}

TEST_F(LocalHostTest, Identity) {
  EXPECT_EQ(host_.GetManagementAddr(), "127.0.0.1");
  EXPECT_EQ(host_.IsRoot(), ::getuid() == 0);
}

TEST_F(LocalHostTest, WriteAndReadFile) {
  // A NUL byte in the middle checks that writing and reading keep every byte, not just the text
  // before the first NUL.
  std::string data(300000, 'z');
  data[12345] = '\0';
  std::istringstream in(data);
  ASSERT_FALSE(host_.WriteFile(ctx_, false, in, P("f"), 0640));
  // Masking with perms::all leaves only the permission bits.
  EXPECT_EQ((fs::status(P("f")).permissions() & fs::perms::all), fs::perms(0640));
  auto back = host_.ReadFile(ctx_, false, P("f"));
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, data);

  // Truncates what was there.
  std::istringstream small("ab");
  // Rewriting an existing file both truncates it and changes its mode to the new value.
  ASSERT_FALSE(host_.WriteFile(ctx_, false, small, P("f"), 0600));
  EXPECT_EQ(*host_.ReadFile(ctx_, false, P("f")), "ab");
  EXPECT_EQ((fs::status(P("f")).permissions() & fs::perms::all), fs::perms(0600));
}

// A stream that records the mode and size of a file each time the writer asks it for
// more data, i.e. while the file is open and being filled.
class ObservingSource : public std::streambuf {
 public:
  ObservingSource(std::string path, std::string data, size_t chunk)
      : path_(std::move(path)), data_(std::move(data)), chunk_(chunk) {}
  struct Seen {
    mode_t mode;
    off_t size;
  };
  std::vector<Seen> seen;

 protected:
  // The writer calls this whenever it needs more input. It first records the target's permission
  // bits and size, if the file exists yet, then hands out the next chunk. With 200000 bytes in
  // 4096-byte chunks that is 49 chunks and one final eof call.
  int_type underflow() override {
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) seen.push_back({st.st_mode & 07777, st.st_size});
    if (pos_ >= data_.size()) return traits_type::eof();
    const size_t n = std::min(chunk_, data_.size() - pos_);
    char* p = data_.data() + pos_;
    // The get area points into data_, and the first character is returned without being consumed.
    setg(p, p, p + n);
    pos_ += n;
    return traits_type::to_int_type(*p);
  }

 private:
  std::string path_, data_;
  size_t chunk_;
  size_t pos_ = 0;
};

TEST_F(LocalHostTest, WriteFileNeverOpensTheContentToOthers) {
  struct Case {
    const char* what;
    mode_t umask, existing, mode;  // existing 0: no file before
  };
  const Case cases[] = {
      {"new file, umask 0", 0, 0, 0600},
      {"new file, umask 022", 022, 0, 0600},
      {"existing 0644 file", 022, 0644, 0600},
      {"existing 0666 file, umask 0", 0, 0666, 0640},
      {"umask narrower than the mode", 077, 0, 0644},
  };
  for (const Case& c : cases) {
    const std::string path = P("secret");
    // Removing the file makes the cases with existing 0 start with no file.
    fs::remove(path);
    if (c.existing) {
      std::ofstream(path) << "an earlier secret";
      ASSERT_EQ(::chmod(path.c_str(), c.existing), 0);
    }
    const std::string data(200000, 's');
    ObservingSource buf(path, data, 4096);
    std::istream in(&buf);
    // umask applies to the whole process, so it is changed only around the call and then restored.
    const mode_t old = ::umask(c.umask);
    util::Error err = host_.WriteFile(ctx_, false, in, path, c.mode);
    ::umask(old);
    ASSERT_FALSE(err) << c.what << ": " << err.message();
    // More than ten observations show the check ran while the file was being filled, not only
    // before and after.
    ASSERT_GT(buf.seen.size(), 10u) << c.what;
    for (const auto& s : buf.seen) {
      // Every observation must already have the requested mode, whatever the umask or the earlier
      // file's mode; for example, umask 077 must still give 0644. The loop stops at the first
      // mismatch to avoid flooding the output.
      EXPECT_EQ(s.mode, c.mode) << c.what << " at " << s.size << " bytes";
      if (s.mode != c.mode) break;
    }
    // An existing file's earlier content is gone before the first chunk is read.
    EXPECT_EQ(buf.seen.front().size, 0) << c.what << ": emptied before the first write";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.what;
    EXPECT_EQ(*host_.ReadFile(ctx_, false, path), data) << c.what;
  }
}

TEST_F(LocalHostTest, FileErrors) {
  std::istringstream in("x");
  // WriteFile does not create missing parent directories.
  auto err = host_.WriteFile(ctx_, false, in, P("missing/f"), 0644);
  EXPECT_EQ(err.message(), "ошибка открытия файла по пути " + P("missing/f") + ": open " + P("missing/f") +
                               ": no such file or directory");
  auto rd = host_.ReadFile(ctx_, false, P("nofile"));
  ASSERT_FALSE(rd.ok());
  // ReadFile checks the path with stat before reading it.
  EXPECT_EQ(rd.error().message(), "ошибка чтения файла, ошибка получения информации по пути " + P("nofile") +
                                      ": stat " + P("nofile") + ": no such file or directory");
  auto rdDir = host_.ReadFile(ctx_, false, dir_.string());
  EXPECT_EQ(rdDir.error().message(), "ошибка чтения файла, ошибка - путь " + dir_.string() + " является директорией");
}

TEST_F(LocalHostTest, ExistenceChecks) {
  std::ofstream(P("file")) << "x";
  EXPECT_FALSE(host_.CheckFileExist(ctx_, false, P("file")));
  EXPECT_EQ(host_.CheckFileExist(ctx_, false, dir_.string()).message(),
            "ошибка - путь " + dir_.string() + " является директорией");
  EXPECT_TRUE(host_.CheckFileExist(ctx_, false, P("nofile")));

  EXPECT_FALSE(host_.CheckDirectoryExist(ctx_, false, dir_.string()));
  // A missing directory and a regular file return exactly these error values, so == comparison
  // works.
  EXPECT_EQ(host_.CheckDirectoryExist(ctx_, false, P("nodir")), ErrPathNotFound);
  EXPECT_EQ(host_.CheckDirectoryExist(ctx_, false, P("file")), ErrNotDirectory);
  // A path through a regular file is not "missing": it wraps ErrPathRead.
  auto through = host_.CheckDirectoryExist(ctx_, false, P("file/sub"));
  EXPECT_TRUE(util::Is(through, ErrPathRead));
  EXPECT_FALSE(util::Is(through, ErrPathNotFound));
  EXPECT_EQ(through.message(), "ошибка получения информации по пути " + P("file/sub") + ": stat " + P("file/sub") +
                                   ": not a directory: ошибка получения информации по пути");
  // Symbolic links are followed.
  fs::create_directory_symlink(dir_, P("link"));
  EXPECT_FALSE(host_.CheckDirectoryExist(ctx_, false, P("link")));
}

// As an ordinary user, asRoot fails with ErrNonRoot and leaves the path alone.
TEST_F(LocalHostTest, AsRootWithoutRootTouchesNothing) {
  // The child needs root so that it can switch to uid and gid 65534.
  if (::getuid() != 0) TESTLAB_SKIP("needs root to switch to an ordinary user");
  std::ofstream(P("readable")) << "x";
  // The ordinary user must be able to reach the files in the directory.
  fs::permissions(dir_, fs::perms::all);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The gid is dropped before the uid because a non-root process can no longer change its gid.
  // _exit skips the test framework's exit handlers in the child.
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    LocalLinuxHost h;
    util::Context c;
    std::istringstream in("data");
    // Each failed check sets its own bit, so the exit status shows which ones failed; for example,
    // 6 means WriteFile and ReadFile did not return ErrNonRoot.
    int bad = 0;
    if (h.IsRoot()) bad |= 1;
    if (!util::Is(h.WriteFile(c, true, in, P("new"), 0644), ErrNonRoot)) bad |= 2;
    auto r = h.ReadFile(c, true, P("readable"));
    if (r.ok() || !util::Is(r.error(), ErrNonRoot)) bad |= 4;
    if (!util::Is(h.CheckFileExist(c, true, P("readable")), ErrNonRoot)) bad |= 8;
    if (!util::Is(h.CheckDirectoryExist(c, true, dir_.string()), ErrNonRoot)) bad |= 16;
    if (h.CheckFileExist(c, false, P("readable"))) bad |= 32;  // the same path works without asRoot
    ::_exit(bad);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The refused asRoot write created no file.
  EXPECT_FALSE(fs::exists(P("new")));
}

}  // namespace
}  // namespace hostlocal
