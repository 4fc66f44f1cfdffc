/*
 * Runs the directory, replacement and move-aside functions on a real temporary directory, then
 * reads modes, contents and leftover names back from disk. A replacement is written to a temporary
 * file that is renamed over the target at the end, so a failure on the way must leave the old
 * content and no ".tmp" file. The fixture sets the umask for each test, because the modes expected
 * here are stricter than that mask alone would give.
 */
#include "common/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace halvorine {
namespace {

// Cuts the file type out of st_mode, so that the result compares directly with values such as
// 0700. If stat fails the test is marked as failed, and the zeroed struct makes the result 0.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat metadata {};
  EXPECT_EQ(::stat(path.c_str(), &metadata), 0) << path;
  return metadata.st_mode & 07777;
}

// The usual umask lets group and others read; the data must stay the owner's all the same.
class FileIoTest : public ::testing::Test {
 protected:
  // The umask belongs to the whole process, so the old one is kept and put back after each test.
  // With 022 a directory asked for with 0777 would come out as 0755.
  void SetUp() override { previous_mask = ::umask(022); }
  void TearDown() override { ::umask(previous_mask); }

  mode_t previous_mask = 0;
  testing::TempDir dir;
};

TEST_F(FileIoTest, NewDirectoriesAreTheOwnersOnlyExistingOnesKeepTheirMode) {
  std::filesystem::create_directory(dir / "shared");
  ::chmod((dir / "shared").c_str(), 0755);
  const auto data = dir.path() / "shared" / "a" / "b";
  ASSERT_TRUE(make_directories(data));
  EXPECT_EQ(mode_of(dir / "shared"), 0755u);
  EXPECT_EQ(mode_of(dir.path() / "shared" / "a"), 0700u);
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_TRUE(make_directories(data)) << "an existing directory is no error";

  testing::write_text_file(dir / "file", "x");
  // A plain file in the way is an error both as the last part of the path and as a parent.
  EXPECT_FALSE(make_directories(dir / "file"));
  EXPECT_FALSE(make_directories(dir.path() / "file" / "below"));
}

TEST_F(FileIoTest, ReplacedFilesAreTheOwnersOnly) {
  const auto path = dir / "settings.json";
  const auto temporary = dir / "settings.tmp";
  // A file and a left-over temporary file from before, both readable by everyone.
  testing::write_text_file(path, "old");
  testing::write_text_file(temporary, "stale");
  ::chmod(path.c_str(), 0644);
  ::chmod(temporary.c_str(), 0644);
  ASSERT_TRUE(replace_file(path, temporary, "new"));
  EXPECT_EQ(testing::read_text_file(path), "new");
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_FALSE(std::filesystem::exists(temporary));

  // The parent directory does not exist, so the temporary file cannot be created; the error is the
  // system's text with its number.
  const auto missing = replace_file(dir.path() / "none" / "f", dir.path() / "none" / "f.tmp", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST_F(FileIoTest, AWriteThatFailsLeavesNoTemporaryAndTheOldFile) {
  const auto path = dir.path() / "store.json";
  const auto temporary = dir.path() / "store.0badf00d.tmp";
  struct Case {
    const char* name;
    std::function<Status()> write;
  };
  const std::vector<Case> cases = {
      {"over the file-size limit",
       [&] {
         // 100000 bytes cannot fit under a limit of 4096, so this failure comes while the
         // temporary file is being written.
         const testing::FileSizeLimit limit(4096);
         return replace_file(path, temporary, std::string(100000, 'x'));
       }},
      {"dropped before commit",
       [&]() -> Status {
         // The replacement goes out of scope without a commit, so its destructor has to remove the
         // partly written temporary file.
         auto file = FileReplacement::begin(path, temporary);
         if (!file) {
           return fail(file.error());
         }
         (void)file->write("partial");
         return fail("dropped");
       }},
      {"rename that fails",
       [&] { return replace_file(dir.path() / "gone" / "store.json", temporary, "new"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_text_file(path, "old");
    EXPECT_FALSE(c.write());
    EXPECT_EQ(testing::read_text_file(path), "old");
    EXPECT_TRUE(testing::file_names_ending_with(dir.path(), ".tmp").empty());
  }
  // The same two paths must still work after the failures: nothing left behind may block a later
  // write.
  EXPECT_TRUE(replace_file(path, temporary, "new"));
  EXPECT_EQ(testing::read_text_file(path), "new");
  EXPECT_TRUE(testing::file_names_ending_with(dir.path(), ".tmp").empty());
}

TEST_F(FileIoTest, MovingAsideNeverOverwritesAnEarlierCopy) {
  const auto path = dir / "jobs.v1.enc";
  const auto aside = dir / "jobs.v1.enc.unreadable";
  for (const std::string name :
       {"jobs.v1.enc.unreadable", "jobs.v1.enc.unreadable.1", "jobs.v1.enc.unreadable.2"}) {
    // The content names the place where this copy should end up, so a copy under the wrong name
    // shows.
    testing::write_text_file(path, "copy for " + name);
    auto moved = move_aside(path, aside);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(*moved, dir / name);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  // Contents are read only after all three moves, since a later move could still have overwritten
  // an earlier copy.
  for (const std::string name :
       {"jobs.v1.enc.unreadable", "jobs.v1.enc.unreadable.1", "jobs.v1.enc.unreadable.2"}) {
    EXPECT_EQ(testing::read_text_file(dir / name), "copy for " + name);
  }
  EXPECT_FALSE(move_aside(path, aside)) << "nothing to move";
}

}  // namespace
}  // namespace halvorine
