// GoogleTest helpers of the end-to-end tests (tests/lab/e2e.h): a fixture per test,
// a run described for failure messages, and checks of a run's output.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lab/e2e.h"

namespace teste2e {

// The command line, exit status and both outputs of a run.
inline std::string Describe(const RunResult& r) {
  return r.commandLine + "\nstatus " + std::to_string(r.status) + (r.timedOut ? " (time limit)" : "") +
         "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

// Each piece found after the previous one; the first one missing is reported.
inline ::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& pieces) {
  size_t pos = 0;
  for (const auto& p : pieces) {
    size_t at = text.find(p, pos);
    if (at == std::string::npos)
      return ::testing::AssertionFailure() << "missing in order: \"" << p << "\" (after offset " << pos << ")";
    pos = at + p.size();
  }
  return ::testing::AssertionSuccess();
}

// The run ended with `status` and its standard error begins with `errPrefix`.
inline ::testing::AssertionResult Exited(const RunResult& r, int status, const std::string& errPrefix) {
  if (r.status == status && r.err.rfind(errPrefix, 0) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "wanted status " << status << " and stderr beginning with \"" << errPrefix
                                       << "\"\n" << Describe(r);
}

// A fixture of `nodes` lab nodes; a failure to start fails the test.
inline std::unique_ptr<Env> StartEnv(int nodes) {
  std::string err;
  auto env = Env::Start(nodes, &err);
  EXPECT_TRUE(env) << err;
  return env;
}

// What is left of an API server on the node, seen inside it: the lab's API server
// processes in the node's network namespace and listeners on port 6443; "" when none.
inline std::string ApiServerLeft(const testlab::Node& n) {
  std::string out;
  (void)n.Exec("pgrep --ns $$ --nslist net -af '[f]akeapi'; ss -Hltn 'sport = :6443'", &out);
  return out;
}

}  // namespace teste2e

// In a test body: the fixture with n nodes; without the lab a skip (a failure in CI).
#define REQUIRE_ENV(var, n)                                 \
  if (auto why = testlab::Lab::Unavailable(); !why.empty()) \
    TESTLAB_SKIP("lab unavailable: " + why);                \
  auto var = ::teste2e::StartEnv(n);                        \
  ASSERT_TRUE(var)
