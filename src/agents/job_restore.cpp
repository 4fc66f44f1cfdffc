/*
 * Gives jobs left active by an earlier session a final status, and merges saved jobs into the live
 * table.
 */
#include "agents/job_restore.h"

#include "agents/job_store_sync.h"

namespace halvorine {

void mark_interrupted_jobs(std::vector<AgentJob>& jobs, std::uint64_t finished_at) {
  for (auto& job : jobs) {
    if (!is_active(job)) {
      continue;
    }
    job.status = job_status::failed;
    job.finishedAt = finished_at;
    if (!job.output.empty()) {
      job.output += '\n';
    }
    job.output += kInterruptedJobNote;
  }
}

void restore_saved_jobs(LocalData& data, Guarded<JobMap>& jobs, std::vector<AgentJob> saved) {
  auto table = jobs.lock();
  for (auto& job : saved) {
    // Copied first: the right side of the assignment is evaluated before the key, and may already
    // have moved the id away.
    const std::string id = job.id;
    (*table)[id] = std::move(job);
  }
  (void)save_job_table(data, *table);
}

}  // namespace halvorine
