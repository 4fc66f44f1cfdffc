/*
 * Builds the path of the per-user data folder without creating it. An absolute XDG_DATA_HOME wins,
 * then HOME, then the password database; an error is returned when none of them gives a home.
 */
#include "platform/app_data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace halvorine::platform {
namespace {

std::optional<std::filesystem::path> non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    return std::nullopt;
  }
  return std::filesystem::path(value);
}

// The password database's entry, for sessions started without $HOME.
std::optional<std::filesystem::path> account_home() {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no suggestion, and 16384 bytes are used then. The strings of
  // the entry point into this buffer, so it must live until pw_dir has been copied into a path.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

Result<std::filesystem::path> application_data_directory(std::string_view identifier) {
  if (auto data_home = non_empty_env("XDG_DATA_HOME"); data_home && data_home->is_absolute()) {
    return *data_home / identifier;
  }
  auto home = non_empty_env("HOME");
  if (!home) {
    home = account_home();
  }
  if (!home) {
    return fail("Unable to find the application data directory: no home directory");
  }
  return *home / ".local" / "share" / identifier;
}

}  // namespace halvorine::platform
