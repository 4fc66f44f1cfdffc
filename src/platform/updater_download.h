#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "platform/updater.h"

namespace halvorine::platform {

// Update requests trust the system's certificate store, never the program's built-in root list.
struct UpdateTrust {
  // Test builds only: this CA file in place of the system store.
  std::optional<std::filesystem::path> test_only_ca_file;
};

struct UpdateAnswer {
  long status = 0;
  std::string body;
};

// GET of the update endpoint, over HTTPS.
Result<UpdateAnswer> fetch_update_answer(const std::string& url, const UpdateTrust& trust);

// Downloads `url` (HTTPS only) into `destination`, calling `progress` for every chunk. An error
// status, a cut-short body or a write failure is an error.
Status download_update(const std::string& url, const std::filesystem::path& destination,
                       const UpdateTrust& trust, const DownloadProgress& progress);

}  // namespace halvorine::platform
