#pragma once

#include <vector>

#include "common/guarded.h"
#include "data/agent_job.h"
#include "data/local_data.h"
#include "data/private_store.h"

namespace halvorine {

// Puts the saved jobs into the table (a later job replaces an earlier one with the same id) and
// saves the whole table while still holding its lock; a failed save is dropped.
void restore_saved_jobs(LocalData& data, Guarded<JobMap>& jobs, std::vector<AgentJob> saved);

}  // namespace halvorine
