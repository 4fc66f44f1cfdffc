/*
 * Makes and recognises temporary file names, and uses the recogniser to clear leftovers from a
 * folder. The format temporary_sibling writes and the checks in is_temporary_name must change
 * together, or leftovers would stay behind.
 */
#include "common/temporary_name.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace halvorine {

std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  // One generator per thread, so concurrent calls share no state.
  thread_local std::mt19937 generator{std::random_device{}()};
  char part[16];
  std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(generator()));
  auto temporary = path;
  temporary.replace_extension(std::string(part) + ".tmp");
  return temporary;
}

bool is_temporary_name(std::string_view file_name) {
  constexpr std::string_view kSuffix = ".tmp";
  constexpr std::size_t kRandomLength = 8;
  // The 2 covers the dot before the digits and at least one character of name: the shortest match
  // has 4 + 8 + 2 = 14 characters.
  if (!file_name.ends_with(kSuffix) || file_name.size() < kSuffix.size() + kRandomLength + 2) {
    return false;
  }
  const auto random =
      file_name.substr(file_name.size() - kSuffix.size() - kRandomLength, kRandomLength);
  const auto dot = file_name[file_name.size() - kSuffix.size() - kRandomLength - 1];
  return dot == '.' && std::ranges::all_of(random, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

void remove_stale_temporaries(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    // is_regular_file follows links, so links are ruled out separately; a failed removal does not
    // stop the scan.
    std::error_code ignored;
    if (is_temporary_name(entries->path().filename().string()) &&
        entries->is_regular_file(ignored) && !entries->is_symlink(ignored)) {
      std::filesystem::remove(entries->path(), ignored);
    }
  }
}

}  // namespace halvorine
