/*
 * Carries one update from the busy check through download to restart, publishing each stage in the
 * shared status. The `updating` flag admits a single run: the run that sets it must clear it on
 * each path that returns, while a caller that finds it set gets the current status and changes
 * nothing. Updater errors go through one helper that stores and answers the same text.
 */
#include "app/update_run.h"

#include <algorithm>

#include "data/agent_job.h"

namespace halvorine {
namespace {

bool any_active_job(Guarded<JobMap>& jobs) {
  const auto table = jobs.read();
  return std::ranges::any_of(*table, [](const auto& entry) { return is_active(entry.second); });
}

Result<UpdateStatus> fail_run(NativeState& state, const std::string& error) {
  state.updating.store(false, std::memory_order_release);
  const std::string message = kUpdateFailedPrefix + error;
  set_update_status(state, failed_update_status(message));
  return fail(message);
}

}  // namespace

UpdateStatus set_update_status(NativeState& state, const UpdateStatus& status) {
  *state.update.lock() = status;
  return status;
}

UpdateStatus current_update_status(NativeState& state) {
  return *state.update.lock();
}

Result<UpdateStatus> install_available_update(NativeState& state,
                                              const platform::UpdaterFactory& make_updater) {
  // `exchange` tests and sets in one step, so of two simultaneous callers only one reads false and
  // goes on. The early return must leave the flag alone, because it belongs to the other run.
  if (state.updating.exchange(true, std::memory_order_acq_rel)) {
    return current_update_status(state);
  }
  if (any_active_job(state.jobs)) {
    state.updating.store(false, std::memory_order_release);
    return set_update_status(state, deferred_update_status());
  }
  set_update_status(state, checking_update_status());

  // An empty factory becomes an ordinary error and ends as "Update failed: the self-updater is not
  // configured".
  auto updater = make_updater ? make_updater() : fail("the self-updater is not configured");
  if (!updater) {
    return fail_run(state, updater.error());
  }
  auto offer = (*updater)->check();
  if (!offer) {
    return fail_run(state, offer.error());
  }
  if (!*offer) {
    const UpdateStatus current = set_update_status(state, current_version_update_status());
    state.updating.store(false, std::memory_order_release);
    return current;
  }
  const std::string version = (*offer)->version;
  set_update_status(state, downloading_update_status(version));

  // The callback holds the status lock for one chunk at a time, so readers can fetch the progress
  // between chunks.
  const auto installed = (*updater)->download_and_install(
      **offer, [&state](std::uint64_t chunk_length, std::optional<std::uint64_t> total_length) {
        add_download_progress(*state.update.lock(), chunk_length, total_length);
      });
  if (!installed) {
    return fail_run(state, installed.error());
  }
  set_update_status(state, restarting_update_status(version));
  // Returns only when starting the new program failed; the old tree is back by then.
  const auto restarted = (*updater)->restart();
  return fail_run(state, restarted ? "the new program did not start" : restarted.error());
}

}  // namespace halvorine
