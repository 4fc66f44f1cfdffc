#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json_record.h"

namespace halvorine {

struct UpdateStatus {
  std::string state = "idle";
  std::optional<std::string> version;
  std::string message = "Automatic updates are ready";
  std::uint64_t downloadedBytes = 0;
  std::optional<std::uint64_t> totalBytes;

  bool operator==(const UpdateStatus&) const = default;
};

inline constexpr const char* kUpdateFailedPrefix = "Update failed: ";

// The whole statuses an update run or the loop writes.
UpdateStatus disabled_update_status();
UpdateStatus deferred_update_status();
UpdateStatus checking_update_status();
UpdateStatus current_version_update_status();
UpdateStatus downloading_update_status(const std::string& version);
UpdateStatus restarting_update_status(const std::string& version);
// `message` is the whole "Update failed: …" text.
UpdateStatus failed_update_status(const std::string& message);

// Raises the byte count by one chunk (saturating) and takes the total the server gave, if any.
void add_download_progress(UpdateStatus& status, std::uint64_t chunk_length,
                           std::optional<std::uint64_t> total_length);

}  // namespace halvorine

namespace halvorine::json {

template <>
struct Schema<UpdateStatus> {
  static constexpr std::string_view name = "UpdateStatus";
  static constexpr std::array fields{
      field<&UpdateStatus::state>("state"),
      field<&UpdateStatus::version>("version"),
      field<&UpdateStatus::message>("message"),
      field<&UpdateStatus::downloadedBytes>("downloadedBytes"),
      field<&UpdateStatus::totalBytes>("totalBytes"),
  };
};

}  // namespace halvorine::json
