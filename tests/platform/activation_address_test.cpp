#include "platform/activation_address.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "support/temp_dir.h"

namespace halvorine::platform {
namespace {

namespace fs = std::filesystem;

TEST(ActivationAddressTest, EachUserHasANameOfItsOwnThatOthersCannotTakeFirst) {
  testing::TempDir dir;
  // A socket file's address holds about a hundred bytes, less than a test folder's path may
  // take: the runtime folder is a short one of its own, as /run/user/<uid> is.
  char short_folder[] = "/tmp/hv-XXXXXX";
  ASSERT_NE(::mkdtemp(short_folder), nullptr);
  const std::unique_ptr<char, void (*)(char*)> remove_short_folder(
      short_folder, [](char* folder) { fs::remove_all(folder); });
  const fs::path runtime = short_folder;
  const fs::path long_runtime = dir / std::string(100, 'r');
  fs::create_directories(long_runtime);
  fs::permissions(long_runtime, fs::perms(0700));
  const fs::path open_folder = dir / "open";
  fs::create_directories(open_folder);
  fs::permissions(open_folder, fs::perms(0777));
  const fs::path data = "/home/someone/.local/share/app";
  const uid_t me = ::getuid();

  // In the user's own runtime folder: a socket file there is out of other users' reach.
  const auto private_address = activation_address_for(data, runtime, me);
  EXPECT_FALSE(private_address.abstract);
  EXPECT_EQ(fs::path(private_address.name).parent_path(), runtime);
  EXPECT_NE(activation_address_for("/other/data", runtime, me).name, private_address.name);

  // A runtime folder that is missing, relative, someone else's or writable by others is not used:
  // the abstract name then carries the user, and each side checks the other's.
  // A folder whose socket path would not fit an address is not used either.
  const std::optional<fs::path> unusable[] = {std::nullopt, fs::path("relative"), dir / "missing",
                                              open_folder, long_runtime};
  for (const auto& folder : unusable) {
    const auto address = activation_address_for(data, folder, me);
    EXPECT_TRUE(address.abstract) << folder.value_or("(none)");
    EXPECT_TRUE(address.name.starts_with("halvorine-activate-" + std::to_string(me) + "-"))
        << address.name;
  }
  EXPECT_TRUE(activation_address_for(data, runtime, me + 1).abstract);
  EXPECT_NE(activation_address_for(data, std::nullopt, me).name,
            activation_address_for(data, std::nullopt, me + 1).name);
}

}  // namespace
}  // namespace halvorine::platform
