/*
 * Checks that InstanceLock admits one holder per data folder, and that a held folder is told apart
 * from one that cannot be made.
 */
#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace halvorine::platform {
namespace {

TEST(InstanceLockTest, OneHolderPerDataFolderUntilItLetsGo) {
  testing::TempDir dir;
  const auto folder = dir / "data";  // created by the first acquire
  auto first = InstanceLock::acquire(folder);
  ASSERT_TRUE(first) << first.error();
  // The outer result says whether locking could be tried at all; the inner value is empty when
  // someone else holds the folder.
  ASSERT_TRUE(*first);

  auto second = InstanceLock::acquire(folder);
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(*second) << "the folder is held";

  auto elsewhere = InstanceLock::acquire(dir / "other");
  ASSERT_TRUE(elsewhere);
  EXPECT_TRUE(*elsewhere) << "another folder is free";

  first->reset();
  auto after = InstanceLock::acquire(folder);
  ASSERT_TRUE(after);
  EXPECT_TRUE(*after);
}

TEST(InstanceLockTest, AFolderThatCannotBeMadeIsAnError) {
  testing::TempDir dir;
  testing::write_text_file(dir / "file", "x");
  // A regular file stands where the parent directory would have to be.
  EXPECT_FALSE(InstanceLock::acquire(dir / "file" / "data"));
}

}  // namespace
}  // namespace halvorine::platform
