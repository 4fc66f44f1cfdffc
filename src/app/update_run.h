#pragma once

#include "app/native_state.h"
#include "app/update_status.h"
#include "common/result.h"
#include "platform/updater.h"

namespace halvorine {

// Replaces the shared status by a copy of `status` and answers `status`.
UpdateStatus set_update_status(NativeState& state, const UpdateStatus& status);
// A copy of the shared status.
UpdateStatus current_update_status(NativeState& state);

// One update run: defers while a job is queued or running, otherwise checks, downloads with
// progress, installs and restarts (which does not return). A second run while one is in progress
// answers the current status. Errors are the whole "Update failed: …" text.
Result<UpdateStatus> install_available_update(NativeState& state,
                                              const platform::UpdaterFactory& make_updater);

}  // namespace halvorine
