#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace halvorine::platform {

// Where the program running on a data folder listens for a second start: a socket file in a folder
// that only this user may enter or write, so that no other user can take the address first.
struct ActivationAddress {
  // The user's own runtime folder, or else the data folder itself.
  std::filesystem::path folder;
  std::string name;
  // The folder is the data folder, which the listener makes the user's alone before it binds.
  bool in_data_folder = false;

  std::filesystem::path path() const { return folder / name; }
};

// The address for `data_directory` and the user `uid`; `runtime_directory` ($XDG_RUNTIME_DIR) is
// used only when it is an absolute path to a folder of that user's that nobody else may write.
ActivationAddress activation_address_for(
    const std::filesystem::path& data_directory,
    const std::optional<std::filesystem::path>& runtime_directory, uid_t uid);

}  // namespace halvorine::platform
