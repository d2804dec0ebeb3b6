/*
 * Exercises the kernel-version constraint language, the built table of supported systems and
 * ClusterNode::CheckOperatingSystem through table-driven cases. Constraint::Parse turns a string
 * such as "~5.4.0 || ~5.15" into an object whose Check accepts or rejects a version from
 * ParseVersion. BuildSupportedSystems compiles entries made of a name, an architecture, a release
 * pattern and constraints, and fails as a whole on any bad entry. CheckOperatingSystem returns an
 * error whose message names what did not match, and an empty message when the node passes.
 */
#include <gtest/gtest.h>

#include "nodeconfig/cluster_node.h"
#include "nodeconfig/os_support.h"
#include "nodeconfig/semver.h"

namespace nodeconfig {
namespace {

// Tilde semantics as the cases fix them: "~5.10" allows any patch of 5.10 but not 5.11 or 5.9;
// "~5.4.17" is a floor within 5.4, so 5.4.16 fails; "~4" allows any 4.x; "||" joins alternatives;
// a bare version matches only itself; a space after "~" is allowed.
TEST(Constraint, TildeRanges) {
  struct Case {
    const char* constraint;
    const char* version;
    bool ok;
  } cases[] = {
      {"~5.10", "5.10.0", true},        {"~5.10", "5.10.250", true},     {"~5.10", "5.11.0", false},
      {"~5.10", "5.9.99", false},       {"~ 5.10.0", "5.10.7", true},    {"~5.4.17", "5.4.16", false},
      {"~5.4.17", "5.4.17", true},      {"~5.4.17", "5.5.0", false},     {"~4", "4.99.1", true},
      {"~4", "5.0.0", false},           {"~5.4.0 || ~5.15", "5.15.3", true},
      {"~5.4.0 || ~5.15", "5.10.0", false}, {"5.10.1", "5.10.1", true},  {"5.10.1", "5.10.2", false},
  };
  for (const auto& c : cases) {
    auto constraint = Constraint::Parse(c.constraint);
    ASSERT_TRUE(constraint.ok()) << c.constraint;
    auto v = ParseVersion(c.version);
    ASSERT_TRUE(v.ok()) << c.version;
    EXPECT_EQ(constraint->Check(*v), c.ok) << c.constraint << " vs " << c.version;
  }
}

TEST(Constraint, MalformedIsRejected) {
  // Each string breaks the grammar differently: a lone tilde, a wildcard, a comparison operator, a
  // dangling "||", an empty component and four components.
  for (const char* bad : {"~", "~5.x", ">=5.10", "~5.10 ||", "5..1", "~5.1.2.3"}) {
    EXPECT_FALSE(Constraint::Parse(bad).ok()) << bad;
  }
  // One bad constraint among good ones fails the whole table, and the error must carry the entry's
  // name so it can be found.
  OperatingSystemEntry broken{"broken", "x86_64", "", {"~5.10", "~five"}};
  auto table = BuildSupportedSystems({broken});
  ASSERT_FALSE(table.ok());
  EXPECT_NE(table.error().message().find("broken"), std::string::npos);
  // An unbalanced "(" as release pattern must also fail the build rather than be skipped.
  OperatingSystemEntry badPattern{"pat", "x86_64", "(", {"~5.10"}};
  EXPECT_FALSE(BuildSupportedSystems({badPattern}).ok());
}

TEST(SupportedSystems, TableBuildsWithEveryEntry) {
  // Equal sizes plus a count of one per name show that no entry was dropped or merged under a
  // shared name.
  const auto& table = SupportedSystems();
  EXPECT_EQ(table.size(), SupportedSystemEntries().size());
  for (const char* name : {"Astra Linux (Orel)", "astra", "debian", "ubuntu", "ol", "redos", "rels", "rocky", "rhel"})
    EXPECT_EQ(table.count(name), 1u) << name;
}

// Kernel strings are cut at the first "-", so "5.15.0-91-generic" checks as 5.15.0; what remains
// must be three numbers, so "5.15", "5.15." and "5..15.0" are malformed even where a constraint
// like "~5.15" would accept 5.15.x.
TEST(CheckOperatingSystem, Cases) {
  struct Case {
    const char* name;
    const char* release;
    const char* arch;
    const char* kernel;
    const char* error;  // "" = passes
  } cases[] = {
      {"ubuntu", "22.04 jammy", "x86_64", "5.15.0-91-generic", ""},
      {"ubuntu", "20.04 focal", "x86_64", "5.4.0-150-generic", ""},
      {"ubuntu", "22.04 jammy", "x86_64", "5.16.3", "неподдерживаемое ядро 5.16.3"},
      {"ubuntu", "24.04 noble", "x86_64", "5.15.0", "неподдерживаемый релиз 24.04 noble операционной системы ubuntu"},
      {"ubuntu", "jammyfish", "x86_64", "5.15.0", "неподдерживаемый релиз jammyfish операционной системы ubuntu"},
      {"ubuntu", "jammy", "aarch64", "5.15.0", "неподдерживаемая архитектура aarch64 операционной системы ubuntu"},
      {"ubuntu", "jammy", "x86_64", "5.15", "некорректная версия ядра 5.15"},
      {"ubuntu", "jammy", "x86_64", "linux-5.15.0", "некорректная версия ядра linux-5.15.0"},
      {"ol", "8.9", "x86_64", "5.4.170", ""},
      {"ubuntu", "jammy", "x86_64", "5..15.0", "некорректная версия ядра 5..15.0"},
      {"ubuntu", "jammy", "x86_64", "5.15.", "некорректная версия ядра 5.15."},
      {"rocky", "anything at all", "x86_64", "4.18.0-513.el8.x86_64", ""},
      {"rocky", "", "x86_64", "4.19.0", "неподдерживаемое ядро 4.19.0"},
      {"Astra Linux (Orel)", "orel 2.12", "x86_64", "5.10.0-1057", ""},
      {"astra", "1.7_x86-64", "x86_64", "5.15.0-70-generic", ""},
      {"astra", "1.7_x86-64", "x86_64", "6.1.50", "неподдерживаемое ядро 6.1.50"},
      {"debian", "bullseye", "x86_64", "5.10.0-26-amd64", ""},
      {"debian", "bookworm", "x86_64", "6.1.0-13-amd64", "неподдерживаемый релиз bookworm операционной системы debian"},
      {"redos", "7.3", "x86_64", "6.1.52-1.el7.3", ""},
      {"ol", "8.9", "x86_64", "5.4.17-2136", ""},
      {"ol", "8.9", "x86_64", "5.4.16", "неподдерживаемое ядро 5.4.16"},
      {"centos", "7", "x86_64", "3.10.0", "неподдерживаемая операционная система centos"},
  };
  // One node serves every case, so a result must not depend on earlier calls.
  ClusterNode node;
  for (const auto& c : cases) {
    util::Error err = node.CheckOperatingSystem(c.name, c.release, c.arch, c.kernel);
    EXPECT_EQ(err.message(), c.error) << c.name << " " << c.release << " " << c.kernel;
  }
}

// The agent's report is outside input: a kernel version of a million digits (the stack
// overflowed on one of 200 000 found while fuzzing the report) is refused, not a crash.
TEST(CheckOperatingSystem, LongKernelVersionIsRefused) {
  // Three shapes of an oversized version: a huge major, a huge patch, and digits with no dots.
  const std::string digits(1000000, '5');
  ClusterNode node;
  for (const std::string& kernel : {digits + ".15.0", "5.15." + digits, digits}) {
    util::Error err = node.CheckOperatingSystem("ubuntu", "22.04 jammy", "x86_64", kernel);
    // The message echoes the whole kernel string; only its first 20 characters go into the failure
    // output.
    EXPECT_EQ(err.message(), "некорректная версия ядра " + kernel) << kernel.substr(0, 20);
  }
}

}  // namespace
}  // namespace nodeconfig
