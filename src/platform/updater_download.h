#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "platform/updater.h"

namespace halvorine::platform {

// A download larger than this is no release of the program: it is stopped while it arrives.
inline constexpr std::uint64_t kUpdateDownloadLimit = std::uint64_t{512} << 20;

// Update requests go over HTTPS and trust the system's certificate store, never the program's
// built-in root list.
struct UpdateTrust {
  // Test builds only: this CA file in place of the system store.
  std::optional<std::filesystem::path> test_only_ca_file;
  // Bytes a download may have; a larger one fails.
  std::uint64_t download_limit = kUpdateDownloadLimit;
};

struct UpdateAnswer {
  long status = 0;
  std::string body;
};

// GET of the update endpoint.
Result<UpdateAnswer> fetch_update_answer(const std::string& url, const UpdateTrust& trust);

// Downloads `url` into the new file `destination`, calling `progress` for every chunk. An error
// status, a cut-short or too large body or a write failure is an error.
Status download_update(const std::string& url, const std::filesystem::path& destination,
                       const UpdateTrust& trust, const DownloadProgress& progress);

}  // namespace halvorine::platform
