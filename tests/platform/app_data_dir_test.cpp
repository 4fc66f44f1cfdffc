/*
 * Checks which base folder the application data directory is built on, running one table of
 * environment settings through a single loop. An absolute XDG_DATA_HOME wins, then HOME, then the
 * home folder in the password database.
 */
#include "platform/app_data_dir.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace halvorine::platform {
namespace {

// An absent value leaves the variable unset, while an empty string sets it to nothing; the table
// covers both.
struct DataDirCase {
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> home;
  std::string expected;  // "<account home>" stands for the password database's entry
};

TEST(ApplicationDataDirectoryTest, FollowsXdgDataHomeThenHome) {
  // Needs a password entry for the user running the tests.
  const std::string account_home = getpwuid(getuid())->pw_dir;
  // A relative or empty XDG_DATA_HOME is passed over as if unset, and so is an empty HOME.
  const DataDirCase cases[] = {
      {"/data", "/home/u", "/data/com.example.app"},
      {"/data/", "/home/u", "/data/com.example.app"},
      {"relative/data", "/home/u", "/home/u/.local/share/com.example.app"},
      {"", "/home/u", "/home/u/.local/share/com.example.app"},
      {std::nullopt, "/home/u", "/home/u/.local/share/com.example.app"},
      {std::nullopt, "", account_home + "/.local/share/com.example.app"},
      {std::nullopt, std::nullopt, account_home + "/.local/share/com.example.app"},
      {"/data", std::nullopt, "/data/com.example.app"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("XDG_DATA_HOME=" + c.xdg_data_home.value_or("(unset)") +
                 " HOME=" + c.home.value_or("(unset)"));
    test_support::ScopedEnv env;
    env.set("XDG_DATA_HOME", c.xdg_data_home).set("HOME", c.home);
    auto directory = application_data_directory("com.example.app");
    ASSERT_TRUE(directory) << directory.error();
    // Both sides are normalised so that a doubled separator cannot cause a mismatch.
    EXPECT_EQ(directory->lexically_normal(), std::filesystem::path(c.expected).lexically_normal());
  }
}

}  // namespace
}  // namespace halvorine::platform
