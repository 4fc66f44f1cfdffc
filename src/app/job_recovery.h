#pragma once

#include <chrono>

#include "app/application.h"

namespace halvorine {

// Start-up: reads the job store, marks interrupted jobs and starts restoring them in the
// background. A store that cannot be read restores nothing; the first save then reads it again
// (keychain out of reach) or keeps it aside (damaged) instead of writing over the history.
// It also starts the task that writes the job table again while its store is behind (a save
// that failed, on a full disk say).
void recover_saved_jobs(Application& app);

// The longest the process waits, as it ends, for the saves under way.
inline constexpr std::chrono::milliseconds kSavesAtExitLimit{3000};

// Just before the process ends: waits, at most `limit`, for the saves under way, then writes a job
// table whose store is behind. False when a save was still under way or the last one failed.
bool finish_saves(Application& app, std::chrono::milliseconds limit = kSavesAtExitLimit);

}  // namespace halvorine
