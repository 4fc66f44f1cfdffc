#pragma once

#include "common/result.h"
#include "data/local_data.h"
#include "data/private_store.h"

namespace halvorine {

// Saves the whole job table. Before the first save after a start-up that could not read the
// store, the old store is read again and its jobs put back into the table (a store whose key or
// file is still out of reach is then left as it is and the save fails), or, when its content is
// damaged, moved aside under a name of its own. Callers hold the job table's lock.
Status save_job_table(LocalData& data, JobMap& jobs);

// Start-up found the job store unreadable with this error: decides what the first save does.
void note_unreadable_job_store(LocalData& data, std::string_view error);

}  // namespace halvorine
