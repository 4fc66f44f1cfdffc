#pragma once

#include <chrono>
#include <stop_token>

#include "common/guarded.h"
#include "common/result.h"
#include "data/local_data.h"
#include "data/private_store.h"

namespace halvorine {

// Saves the whole job table; a failure leaves the store marked as behind, to be written again.
// Before the first save after a start-up that could not read the store, the old store is read again
// and its jobs put back into the table (a store whose key or file is still out of reach is then
// left as it is and the save fails), or, when its content is damaged, moved aside under a name of
// its own. Callers hold the job table's lock.
Status save_job_table(LocalData& data, JobMap& jobs);

// How often a job store that is behind its table is written again.
inline constexpr std::chrono::milliseconds kJobStoreRetryInterval{2000};

// Writes the table again, every `interval`, whenever its last save failed (a full disk), so that
// a job that ends meanwhile keeps its result once there is room. Runs until `stop`.
void keep_job_store_current(LocalData& data, Guarded<JobMap>& jobs, std::stop_token stop,
                            std::chrono::milliseconds interval = kJobStoreRetryInterval);

// Before the process ends: one more save of a table whose last save failed.
Status save_job_table_if_behind(LocalData& data, Guarded<JobMap>& jobs);

// Start-up found the job store unreadable with this error: decides what the first save does.
void note_unreadable_job_store(LocalData& data, std::string_view error);

}  // namespace halvorine
