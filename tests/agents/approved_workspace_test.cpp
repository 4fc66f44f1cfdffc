/*
 * Runs approved_workspace against a small real directory tree and checks that it gives either the
 * resolved directory or the reason for refusing it. The fixture builds directories and symlinks in
 * a temporary directory, and two tables of cases use them, one for accepted paths and one for
 * refusals. The cases spell their paths through at(), so they depend on the tree that SetUp has
 * made.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agents/job_start.h"
#include "support/temp_dir.h"

namespace halvorine {
namespace {

class ApprovedWorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The results are compared as text with resolved paths, so the base must be free of symlinks
    // itself.
    base = std::filesystem::canonical(dir.path());
    // "bc" starts with the text "b" but is its sibling, which catches a check that compares plain
    // string prefixes.
    for (const char* path : {"b/project/src", "bc", "outside"}) {
      std::filesystem::create_directories(base / path);
    }
    testing::write_text_file(base / "b/file.txt", "x");
    std::filesystem::create_directory_symlink(base / "outside", base / "b/escape");
    std::filesystem::create_directory_symlink(base / "b/project", base / "link-to-project");
  }

  std::string at(const std::string& relative) const { return (base / relative).string(); }

  testing::TempDir dir;
  std::filesystem::path base;
};

TEST_F(ApprovedWorkspaceTest, AcceptsCanonicalDirectoriesInsideARoot) {
  struct Case {
    std::string workspace;
    std::vector<std::string> roots;
    std::string expected;
  };
  // Both sides are resolved before they are compared: a root may end in a slash, a missing root is
  // passed over, and a link outside the root is accepted when its target lies inside.
  const std::vector<Case> cases = {
      {at("b"), {at("b")}, at("b")},
      {at("b/project/src"), {at("gone"), at("b")}, at("b/project/src")},
      {at("b/project/src/.."), {at("b/")}, at("b/project")},
      {at("link-to-project"), {at("b")}, at("b/project")},
      {at("b/project"), {"/"}, at("b/project")},
      {at("b/./project//src/"), {at("b/project/src")}, at("b/project/src")},
  };
  for (const auto& test : cases) {
    const auto result = approved_workspace(test.workspace, test.roots);
    ASSERT_TRUE(result) << test.workspace << ": " << result.error();
    EXPECT_EQ(*result, test.expected) << test.workspace;
  }
}

TEST_F(ApprovedWorkspaceTest, RefusesWithTheReason) {
  struct Case {
    std::string workspace;
    std::vector<std::string> roots;
    std::string error;
  };
  // The root "/" lets a case get past the root check, so its error must come from the path itself.
  // The explicit length 7 keeps the bytes after the embedded NUL, which a plain literal would
  // lose.
  const std::vector<Case> cases = {
      {at("bc"), {at("b")}, "Workspace is outside the approved roots"},
      {at("b/escape"), {at("b")}, "Workspace is outside the approved roots"},
      {at("b"), {at("b/project")}, "Workspace is outside the approved roots"},
      {at("b"), {}, "Workspace is outside the approved roots"},
      {at("b"), {at("gone"), ""}, "Workspace is outside the approved roots"},
      {at("b/file.txt"), {"/"}, "The selected workspace is not a directory"},
      {at("deleted"), {"/"}, "The selected workspace no longer exists"},
      {"", {"/"}, "The selected workspace no longer exists"},
      {std::string("/tmp\0/x", 7), {"/"}, "The selected workspace no longer exists"},
      {at("b/\uFFFD"), {"/"}, "The selected workspace no longer exists"},
  };
  for (const auto& test : cases) {
    const auto result = approved_workspace(test.workspace, test.roots);
    ASSERT_FALSE(result) << test.workspace;
    EXPECT_EQ(result.error(), test.error) << test.workspace;
  }
}

}  // namespace
}  // namespace halvorine
