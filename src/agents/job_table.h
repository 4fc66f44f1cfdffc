#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "common/guarded.h"
#include "data/agent_job.h"
#include "data/private_store.h"

namespace halvorine {

// The output keeps only its last characters beyond this.
inline constexpr std::size_t kJobOutputLimit = 12000;

// Adds the trimmed text as a new line of the job's output, keeping only the last
// kJobOutputLimit characters; a blank text changes nothing. Callers hold the jobs lock.
void append_job_output(AgentJob& job, std::string_view text);

// Copies of all jobs, newest first (by start time; jobs started in the same second keep the
// table's order).
std::vector<AgentJob> list_jobs(Guarded<JobMap>& jobs);

}  // namespace halvorine
