#pragma once

#include <atomic>
#include <set>
#include <string>

#include "agents/cancel_signal.h"
#include "agents/codex_locator.h"
#include "agents/job_table.h"
#include "app/update_status.h"
#include "common/guarded.h"
#include "data/private_store.h"

namespace halvorine {

// The one shared application state. Never hold `jobs` and `cancellers` at the same time; `update`
// and `notified_clocks` are held only for a copy or one change.
struct NativeState {
  Guarded<JobMap> jobs;
  // Taken after `jobs`, never before it.
  Guarded<JobListAnswer> job_list_answer;
  Guarded<CancellerMap> cancellers;
  Guarded<UpdateStatus> update;
  Guarded<std::set<std::string>> notified_clocks;
  // Held only for one look-up or one change, never while a program runs.
  Guarded<CheckedPrograms> checked_programs;
  std::atomic<bool> paused{false};    // relaxed loads and stores
  std::atomic<bool> updating{false};  // exchange acq_rel, store release, load acquire
};

}  // namespace halvorine
