/*
 * Saves the job table without overwriting jobs that start-up could not read. Before the first
 * save, an unread store is read again and merged, and a damaged one is moved aside; from then on
 * the table alone is written. A failed save marks the store as behind, and a periodic loop tries
 * again while that mark is set.
 */
#include "agents/job_store_sync.h"

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>

#include "agents/job_restore.h"
#include "common/clock.h"
#include "common/file_io.h"

namespace halvorine {
namespace {

using State = LocalData::JobStoreState;

Status set_damaged_store_aside(LocalData& data) {
  auto directory = data.app_data_path();
  if (!directory) {
    return fail(directory.error());
  }
  const auto path = *directory / kJobStoreFile;
  struct stat metadata {};
  if (::stat(path.c_str(), &metadata) != 0) {
    return {};
  }
  if (auto moved = move_aside(path, *directory / kUnreadableJobStoreFile); !moved) {
    return fail(moved.error());
  }
  return {};
}

// Puts the jobs of the store that start-up could not read back into the table; the table's own
// copy of a job wins, since it is the newer one.
Status take_back_unread_store(LocalData& data, JobMap& jobs) {
  auto saved = load_saved_jobs(data);
  if (!saved) {
    // Only a damaged store may be moved away. With another error the save stops here, so the file
    // and its jobs stay as they are.
    if (!is_damaged_store_error(saved.error())) {
      return fail(saved.error());
    }
    return set_damaged_store_aside(data);
  }
  // Done before the merge, so that only jobs from the store are marked and not those running now.
  mark_interrupted_jobs(*saved, now());
  for (auto& job : *saved) {
    const std::string id = job.id;
    jobs.try_emplace(id, std::move(job));
  }
  return {};
}

Status save_whole_table(LocalData& data, JobMap& jobs) {
  const State state = data.job_store_state();
  if (state != State::in_table) {
    auto ready = state == State::damaged ? set_damaged_store_aside(data)
                                         : take_back_unread_store(data, jobs);
    if (!ready) {
      return ready;
    }
    // Reached only when the step above succeeded; after a failure the next save tries it again.
    data.set_job_store_state(State::in_table);
  }
  return save_jobs(data, jobs);
}

}  // namespace

void note_unreadable_job_store(LocalData& data, std::string_view error) {
  data.set_job_store_state(is_damaged_store_error(error) ? State::damaged : State::unread);
}

Status save_job_table(LocalData& data, JobMap& jobs) {
  auto saved = save_whole_table(data, jobs);
  data.set_job_store_behind(!saved);
  return saved;
}

Status save_job_table_if_behind(LocalData& data, Guarded<JobMap>& jobs) {
  if (!data.job_store_behind()) {
    return {};
  }
  auto table = jobs.lock();
  // Looked at again under the lock, since another save may have caught up while this one waited
  // for it.
  return data.job_store_behind() ? save_job_table(data, *table) : Status{};
}

void keep_job_store_current(LocalData& data, Guarded<JobMap>& jobs, std::stop_token stop,
                            std::chrono::milliseconds interval) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  // The predicate is constantly false, so the wait ends only when the interval has passed or a
  // stop is requested; the second test tells the two apart.
  while (!woken.wait_for(lock, stop, interval, [] { return false; }) && !stop.stop_requested()) {
    (void)save_job_table_if_behind(data, jobs);
  }
}

}  // namespace halvorine
