/*
 * Checks both sides of the naming rule for temporary files: the names that temporary_sibling
 * makes, and the names that is_temporary_name and remove_stale_temporaries accept. Generated names
 * go through the same recognition as handwritten ones, so the maker and the cleaner cannot drift
 * apart unnoticed.
 */
#include "common/temporary_name.h"

#include <gtest/gtest.h>

#include <set>

#include "support/temp_dir.h"

namespace halvorine {
namespace {

TEST(TemporaryNameTest, EachWriteGetsASiblingOfItsOwn) {
  const std::filesystem::path paths[] = {"/data/jobs.v1.enc", "/data/settings.json",
                                         "/data/.window-state.json"};
  for (const auto& path : paths) {
    std::set<std::filesystem::path> names;
    for (int i = 0; i < 100; ++i) {
      const auto name = temporary_sibling(path);
      EXPECT_EQ(name.parent_path(), path.parent_path());
      EXPECT_EQ(name.extension(), ".tmp");
      // Only the last extension is dropped: "jobs.v1.enc" gives names that start with "jobs.v1.",
      // and ".window-state.json" keeps its leading dot.
      EXPECT_TRUE(name.filename().string().starts_with(path.stem().string() + "."));
      names.insert(name);
    }
    EXPECT_EQ(names.size(), 100u) << path;
  }
}

TEST(TemporaryNameTest, OnlyTheProgramsOwnTemporariesAreRemovedAtStart) {
  testing::TempDir dir;
  const std::vector<std::string> own = {
      temporary_sibling(dir.path() / "jobs.v1.enc").filename().string(),
      temporary_sibling(dir.path() / ".window-state.json").filename().string(),
      "settings.0123abcd.tmp"};
  // Near misses, each breaking one part of the form "stem.8 lowercase hex digits.tmp": no hex
  // part, capitals, seven or nine digits, an empty stem, or a dash in place of the dot.
  const std::vector<std::string> others = {"settings.json",         "notes.tmp",
                                           "settings.0123ABCD.tmp", "settings.0123abc.tmp",
                                           ".0123abcd.tmp",         "settings.0123abcde.tmp",
                                           "settings-0123abcd.tmp", "jobs.v1.enc"};
  for (const auto& name : own) {
    EXPECT_TRUE(is_temporary_name(name)) << name;
    testing::write_text_file(dir.path() / name, "partial");
  }
  for (const auto& name : others) {
    EXPECT_FALSE(is_temporary_name(name)) << name;
    testing::write_text_file(dir.path() / name, "keep");
  }
  // Not a file: a folder or a link with the name is left alone, and nothing below is looked at.
  std::filesystem::create_directories(dir.path() / "cache.89abcdef.tmp");
  // This inner name has the right form, so it would be lost if the cleanup went into folders.
  testing::write_text_file(dir.path() / "cache.89abcdef.tmp" / "x.01234567.tmp", "keep");
  std::filesystem::create_symlink(dir.path() / "settings.json", dir.path() / "link.fedcba98.tmp");

  remove_stale_temporaries(dir.path());

  for (const auto& name : own) {
    EXPECT_FALSE(std::filesystem::exists(dir.path() / name)) << name;
  }
  for (const auto& name : others) {
    EXPECT_TRUE(std::filesystem::exists(dir.path() / name)) << name;
  }
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "cache.89abcdef.tmp" / "x.01234567.tmp"));
  // Tests the link itself, since exists() would follow it and report on settings.json instead.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.fedcba98.tmp"));
}

}  // namespace
}  // namespace halvorine
