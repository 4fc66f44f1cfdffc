#pragma once

#include <atomic>
#include <functional>

#include "agents/cancel_signal.h"
#include "agents/codex_locator.h"
#include "common/guarded.h"
#include "common/task.h"
#include "data/local_data.h"
#include "data/private_store.h"

namespace halvorine {

// Starts one background task of a job (its runner); an error when it cannot start.
using TaskLauncher = std::function<Status(std::function<void()>)>;

// What the job operations use of the application: its data (settings, job store) and the members
// of the shared state. Never hold `jobs` and `cancellers` at the same time.
struct JobContext {
  LocalData& data;
  Guarded<JobMap>& jobs;
  Guarded<CancellerMap>& cancellers;
  std::atomic<bool>& paused;    // relaxed
  std::atomic<bool>& updating;  // acquire
  // Where Codex was found working before, so that a start runs no `--version` for it again.
  Guarded<CheckedPrograms>& checked_programs;
  // A detached thread per runner, unless the caller wants to own the runners' threads.
  TaskLauncher launch = spawn_detached;
};

}  // namespace halvorine
