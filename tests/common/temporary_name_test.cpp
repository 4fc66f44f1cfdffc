#include "common/temporary_name.h"

#include <gtest/gtest.h>

#include <set>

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
      EXPECT_TRUE(name.filename().string().starts_with(path.stem().string() + "."));
      names.insert(name);
    }
    EXPECT_EQ(names.size(), 100u) << path;
  }
}

}  // namespace
}  // namespace halvorine
