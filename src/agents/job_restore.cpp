#include "agents/job_restore.h"

namespace halvorine {

void restore_saved_jobs(LocalData& data, Guarded<JobMap>& jobs, std::vector<AgentJob> saved) {
  auto table = jobs.lock();
  for (auto& job : saved) {
    const std::string id = job.id;
    (*table)[id] = std::move(job);
  }
  (void)save_jobs(data, *table);
}

}  // namespace halvorine
