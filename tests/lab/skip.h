// A test that cannot run on this machine (no root, no sshd, no kubectl, ...). By hand it
// is skipped with its reason. In CI (CI=true) nothing may pass untested: the would-be
// skip fails the test, naming the test and the reason.
//
//   if (!testlab::OnPath("kubectl")) TESTLAB_SKIP("kubectl is not on the PATH");
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testlab {

// CI=true in the environment of the tests.
inline bool InCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// "Suite.Name" of the running test, "" outside a test.
inline std::string CurrentTestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info ? std::string(info->test_suite_name()) + "." + info->name() : "";
}

// An executable `program` in one of the directories of PATH.
inline bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    if (::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace testlab

// Skips the running test with `reason` (a std::string or a text), or in CI fails it.
// Returns from the function it is used in (a test body, SetUp, a void helper).
#define TESTLAB_SKIP(reason)                                                                        \
  do {                                                                                              \
    const std::string testlab_skip_reason_ = (reason);                                              \
    if (::testlab::InCI())                                                                          \
      GTEST_FAIL() << ::testlab::CurrentTestName() << " would be skipped, and CI skips nothing: " \
                   << testlab_skip_reason_;                                                         \
    GTEST_SKIP() << testlab_skip_reason_;                                                           \
  } while (0)
