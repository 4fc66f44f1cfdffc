#include "platform/activation_address.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace halvorine::platform {
namespace {

namespace fs = std::filesystem;

TEST(ActivationAddressTest, ASocketFileInTheRuntimeFolderOrElseInTheDataFolder) {
  testing::TempDir dir;
  const fs::path runtime = dir / "runtime";
  const fs::path long_runtime = dir / std::string(120, 'r');
  const fs::path open_folder = dir / "open";
  for (const auto& [folder, mode] :
       {std::pair{runtime, 0700}, {long_runtime, 0700}, {open_folder, 0777}}) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(mode));
  }
  const fs::path data = "/home/someone/.local/share/app";
  const uid_t me = ::getuid();

  // The user's own runtime folder serves every data folder: the name tells them apart. A path too
  // long for a socket address is no reason to leave it.
  for (const auto& folder : {runtime, long_runtime}) {
    const auto address = activation_address_for(data, folder, me);
    EXPECT_FALSE(address.in_data_folder);
    EXPECT_EQ(address.folder, folder);
    EXPECT_TRUE(address.name.starts_with("halvorine-")) << address.name;
    EXPECT_NE(activation_address_for("/other/data", folder, me).name, address.name);
  }

  // A runtime folder that is missing, relative, writable by others or another user's is not used:
  // the socket file then lies in the data folder, never under a name anyone could take first.
  const std::optional<fs::path> unusable[] = {std::nullopt, fs::path("relative"), dir / "missing",
                                              open_folder};
  for (const auto& folder : unusable) {
    const auto address = activation_address_for(data, folder, me);
    EXPECT_TRUE(address.in_data_folder) << folder.value_or("(none)");
    EXPECT_EQ(address.path(), data / ".activation.sock") << folder.value_or("(none)");
  }
  EXPECT_EQ(activation_address_for(data, runtime, me + 1).path(), data / ".activation.sock");
}

}  // namespace
}  // namespace halvorine::platform
