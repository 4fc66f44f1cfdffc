#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace halvorine {

// The whole file as bytes; errors in the one OS error-text form.
Result<std::string> read_file(const std::filesystem::path& path);

// Creates `directory` and every missing one above it (0777 before the umask).
Status make_directories(const std::filesystem::path& directory);

// Writes `temporary`, flushes it to disk, then renames it over `path`, so that a crash leaves
// either the old file or the new one, never half of one.
Status replace_file(const std::filesystem::path& path, const std::filesystem::path& temporary,
                    std::string_view content);

}  // namespace halvorine
