#include "app/job_recovery.h"

#include "agents/job_restore.h"
#include "common/clock.h"
#include "common/task.h"
#include "data/private_store.h"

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

void recover_saved_jobs(Application& app) {
  auto saved = load_saved_jobs(*app.data);
  if (!saved) {
    app.data->mark_job_store_unreadable();
    return;
  }
  mark_interrupted_jobs(*saved, now());
  spawn_detached([&app, jobs = std::move(*saved)]() mutable {
    restore_saved_jobs(*app.data, app.state.jobs, std::move(jobs));
  });
}

}  // namespace halvorine
