#include "app/job_recovery.h"

#include "agents/job_restore.h"
#include "agents/job_store_sync.h"
#include "common/clock.h"
#include "data/private_store.h"

namespace halvorine {

void recover_saved_jobs(Application& app) {
  app.job_store_keeper = std::jthread([&app](std::stop_token stop) {
    try {
      keep_job_store_current(*app.data, app.state.jobs, stop);
    } catch (...) {
      // The next change saves the table again.
    }
  });
  auto saved = load_saved_jobs(*app.data);
  if (!saved) {
    note_unreadable_job_store(*app.data, saved.error());
    return;
  }
  mark_interrupted_jobs(*saved, now());
  // On the application's pool, so that the restore has ended before the data it writes goes.
  auto restoring = app.command_pool.submit([&app, jobs = std::move(*saved)]() mutable {
    restore_saved_jobs(*app.data, app.state.jobs, std::move(jobs));
  });
  if (!restoring) {
    // The table stays empty: the first save reads the store again instead of writing over it.
    app.data->set_job_store_state(LocalData::JobStoreState::unread);
  }
}

bool finish_saves(Application& app, std::chrono::milliseconds limit) {
  if (!app.data->wait_for_saves(limit)) {
    return false;
  }
  return save_job_table_if_behind(*app.data, app.state.jobs).has_value();
}

}  // namespace halvorine
