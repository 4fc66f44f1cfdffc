#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace halvorine::platform {

// Where the program running on a data folder listens for a second start.
struct ActivationAddress {
  // A socket file in the user's own runtime folder, which no other user can enter; or, without
  // one, a name in the abstract namespace, which anyone may take first, so each side then checks
  // the other's user.
  std::string name;
  bool abstract = false;
};

// The address for `data_directory` and the user `uid`; `runtime_directory` ($XDG_RUNTIME_DIR) is
// used only when it is a folder of that user's that nobody else may write.
ActivationAddress activation_address_for(
    const std::filesystem::path& data_directory,
    const std::optional<std::filesystem::path>& runtime_directory, uid_t uid);

}  // namespace halvorine::platform
