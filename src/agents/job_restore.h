#pragma once

#include <cstdint>
#include <vector>

#include "common/guarded.h"
#include "data/agent_job.h"
#include "data/local_data.h"
#include "data/private_store.h"

namespace halvorine {

inline constexpr const char* kInterruptedJobNote =
    "Halvorine quit before this task finished. Retry it from Activity.";

// Jobs that were queued or running when the program stopped become failed, finished at `now`,
// with the note appended to their output.
void mark_interrupted_jobs(std::vector<AgentJob>& jobs, std::uint64_t finished_at);

// Puts the saved jobs into the table (a later job replaces an earlier one with the same id) and
// saves the whole table while still holding its lock; a failed save is dropped.
void restore_saved_jobs(LocalData& data, Guarded<JobMap>& jobs, std::vector<AgentJob> saved);

}  // namespace halvorine
