/*
 * Builds the status records that an update publishes and adds up the bytes of a download. Each
 * stage gets a complete new record with zero progress, so a version or byte count from an earlier
 * stage does not linger; only the progress function changes a record in place.
 */
#include "app/update_status.h"

#include <limits>

namespace halvorine {
namespace {

UpdateStatus status_of(std::string state, std::string message,
                       std::optional<std::string> version = std::nullopt) {
  return UpdateStatus{.state = std::move(state),
                      .version = std::move(version),
                      .message = std::move(message),
                      .downloadedBytes = 0,
                      .totalBytes = std::nullopt};
}

}  // namespace

UpdateStatus disabled_update_status() {
  return status_of("disabled", "Automatic updates are turned off");
}

UpdateStatus deferred_update_status() {
  return status_of("deferred", "Update deferred until active tasks finish");
}

UpdateStatus checking_update_status() {
  return status_of("checking", "Checking for a signed update\u2026");
}

UpdateStatus current_version_update_status() {
  return status_of("current", "Halvorine is up to date");
}

UpdateStatus downloading_update_status(const std::string& version) {
  return status_of("downloading", "Downloading Halvorine " + version + "\u2026", version);
}

UpdateStatus restarting_update_status(const std::string& version) {
  return status_of("restarting", "Update verified and installed. Restarting\u2026", version);
}

UpdateStatus failed_update_status(const std::string& message) {
  return status_of("failed", message);
}

void add_download_progress(UpdateStatus& status, std::uint64_t chunk_length,
                           std::optional<std::uint64_t> total_length) {
  constexpr auto kMost = std::numeric_limits<std::uint64_t>::max();
  // The room left is compared before adding, because an unsigned sum would wrap round to a small
  // number. With 10 bytes of room, a chunk of 4 is added normally and a chunk of 11 gives the
  // maximum.
  status.downloadedBytes =
      chunk_length > kMost - status.downloadedBytes ? kMost : status.downloadedBytes + chunk_length;
  // The latest chunk decides: one without a total clears a total reported earlier.
  status.totalBytes = total_length;
}

}  // namespace halvorine
