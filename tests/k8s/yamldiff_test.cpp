/*
 * Checks, through a table of main/base/expected triples, that k8s::YamlDiff reduces a YAML text to
 * what the base text does not already hold, keeping the parent keys of kept lines. It also checks
 * the two helpers directly: getYamlChilds, which returns the child block of a given whole line,
 * and addYamlIndent, which pushes a block one level deeper.
 */
#include "k8s/yamldiff.h"

#include <gtest/gtest.h>

namespace {

// name doubles as the gtest parameter name through the generator below, so it may hold only
// letters, digits and underscores, and must be unique in the table.
struct DiffCase {
  const char* name;
  const char* mainText;
  const char* base;
  const char* want;
};

// Worked example: main has a: 1, b with c: 2 and d: 3, and list with - x; the base holds a: 1 and
// b.c: 2, so only b with d: 3 and the whole list remain. Several cases pin matching by line text
// rather than by YAML value: "replicas: 1" is dropped because the base has "replicas: 10", and
// "name: x" is dropped because a nested base line holds it.
const DiffCase kDiffCases[] = {
    {"worked_example", "a: 1\nb:\n  c: 2\n  d: 3\nlist:\n- x\n", "a: 1\nb:\n  c: 2\n", "b:\n  d: 3\nlist:\n- x\n"},
    {"identical_texts", "a: 1\nb:\n  c: 2\nl:\n- x\n", "a: 1\nb:\n  c: 2\nl:\n- x\n", ""},
    {"empty_main", "", "a: 1\n", ""},
    {"only_blank_and_comments", "\n   \n# c\n", "", ""},
    {"empty_base_keeps_all_and_reindents", "  lost: 1\na: 1\n\nb:\n  c:\n    d: 2\n\n  e: 3\n# note\n", "",
     "a: 1\nb:\n  c:\n    d: 2\n  e: 3\n"},
    {"leaf_substring_of_longer_value", "replicas: 1\n", "replicas: 10\n", ""},
    {"key_matches_empty_list_items_kept", "e:\n- a\n- b\n", "e: []\n- b\n", "- a\n"},
    {"leaf_found_in_nested_base_line", "name: x\nother: y\n", "outer:\n  meta:\n    name: x\n", "other: y\n"},
    {"duplicate_key_uses_first_block", "k:\n  a: 1\nz: 0\nk:\n  b: 2\n", "", "k:\n  a: 1\nz: 0\nk:\n  a: 1\n"},
    {"comments_at_every_level", "# top\na:\n  # inner\n  b: 1\n  c:\n    # deep\n    d: 2\n", "",
     "a:\n  b: 1\n  c:\n    d: 2\n"},
    {"one_space_and_tab_are_top_level", "a:\n x: 1\n\ty: 2\n", "", "a:\n x: 1\n\ty: 2\n"},
    {"three_levels", "a:\n  b:\n    c: 1\n    d: 2\n", "a:\n  b:\n    c: 1\n", "a:\n  b:\n    d: 2\n"},
    {"base_key_with_flow_value_has_no_children", "n:\n  dnsDomain: cluster.local\n", "n: {}\n",
     "n:\n  dnsDomain: cluster.local\n"},
    {"block_reduced_to_nothing_is_dropped", "n:\n  taints: null\nx: 1\n", "n:\n  taints: null\n", "x: 1\n"},
    {"no_final_newline_in_main", "a: 2", "a: 1", "a: 2\n"},
    {"blank_lines_inside_block_dropped", "a:\n\n  b: 1\n   \n  c: 2\n", "a:\n  b: 1\n", "a:\n  c: 2\n"},
};

// Makes gtest print only the case name when a case fails, instead of the raw bytes of the struct.
void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

class YamlDiffTest : public ::testing::TestWithParam<DiffCase> {};

TEST_P(YamlDiffTest, Reduces) {
  const DiffCase& c = GetParam();
  EXPECT_EQ(k8s::YamlDiff(c.mainText, c.base), c.want);
}

// The generator uses each case's name, so a duplicate or non-identifier name makes the
// instantiation fail.
INSTANTIATE_TEST_SUITE_P(Cases, YamlDiffTest, ::testing::ValuesIn(kDiffCases),
                         [](const ::testing::TestParamInfo<DiffCase>& info) { return std::string(info.param.name); });

TEST(GetYamlChilds, FirstBlockOnlyAndExactRoot) {
  // "a:" has two blocks; only the first is returned, its blank line is skipped and its two-space
  // indent removed, giving "x: 1\ny: 2".
  const char* text = "a:\n  x: 1\n\n  y: 2\nb: 3\na:\n  z: 4\na: 5\n  w: 6\n";
  EXPECT_EQ(k8s::getYamlChilds("a:", text), "x: 1\ny: 2");
  // "a: 5" is a different line than "a:"; its children are its own block.
  EXPECT_EQ(k8s::getYamlChilds("a: 5", text), "w: 6");
  EXPECT_EQ(k8s::getYamlChilds("b: 3", text), "");
  EXPECT_EQ(k8s::getYamlChilds("missing:", text), "");
  // A root is matched against whole lines, so "a" without its colon matches nothing.
  EXPECT_EQ(k8s::getYamlChilds("a", text), "");
}

TEST(GetYamlChilds, RemovesOneLevelOnly) {
  // Exactly one indent level is removed: "    b: 1" becomes "  b: 1", keeping b under a. The
  // trailing newline is not kept.
  EXPECT_EQ(k8s::getYamlChilds("r:", "r:\n  a:\n    b: 1\n  - i\n"), "a:\n  b: 1\n- i");
}

TEST(AddYamlIndent, IndentsNonBlankLines) {
  // Two spaces are added to each non-blank line; blank or whitespace-only lines and the final
  // newline are dropped.
  EXPECT_EQ(k8s::addYamlIndent("a: 1\n\n  b: 2\n"), "  a: 1\n    b: 2");
  EXPECT_EQ(k8s::addYamlIndent(""), "");
  EXPECT_EQ(k8s::addYamlIndent(" \n\t\n"), "");
}

}  // namespace
