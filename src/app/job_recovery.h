#pragma once

#include <cstdint>
#include <vector>

#include "app/application.h"
#include "data/agent_job.h"

namespace halvorine {

inline constexpr const char* kInterruptedJobNote =
    "Halvorine quit before this task finished. Retry it from Activity.";

// Jobs that were queued or running when the program stopped become failed, finished at `now`,
// with the note appended to their output.
void mark_interrupted_jobs(std::vector<AgentJob>& jobs, std::uint64_t finished_at);

// Start-up: reads the job store, marks interrupted jobs and starts restoring them in the
// background. A store that cannot be read restores nothing and is kept aside before the first
// save writes over it.
void recover_saved_jobs(Application& app);

}  // namespace halvorine
