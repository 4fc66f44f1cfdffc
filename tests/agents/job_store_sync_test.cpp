/*
 * Checks that a job result which could not be saved reaches the store later. The fixture saves a
 * running job, then replaces it with a finished one under a file size limit, so that the table in
 * memory is ahead of the store. From there one test lets keep_job_store_current catch up in the
 * background, and another lets finish_saves do it at the end of the process. The last test covers
 * how long finish_saves waits for a save that is still under way.
 */
#include "agents/job_store_sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "app/job_recovery.h"
#include "support/file_size_limit.h"
#include "support/memory_secret_store.h"
#include "support/temp_dir.h"

namespace halvorine {
namespace {

using namespace std::chrono_literals;

// The 10000 characters of output make the store too big for the 4096 bytes allowed in
// finish_while_the_disk_is_full(), while running_job() fits.
AgentJob finished_job() {
  return {.id = "job-1",
          .prompt = "build it",
          .workspace = "/w",
          .status = std::string(job_status::completed),
          .output = std::string(10000, 'r'),
          .startedAt = 1,
          .finishedAt = 2};
}

AgentJob running_job() {
  return {.id = "job-1",
          .prompt = "build it",
          .workspace = "/w",
          .status = std::string(job_status::running),
          .output = "Starting Codex CLI\u2026",
          .startedAt = 1,
          .finishedAt = std::nullopt};
}

// The job as the store holds it; nothing when it holds none.
std::optional<AgentJob> stored_job(LocalData& data) {
  // A failed load and an empty store both give nullopt.
  auto saved = load_saved_jobs(data);
  if (!saved || saved->empty()) {
    return std::nullopt;
  }
  return saved->front();
}

class JobStoreSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto table = app.state.jobs.lock();
    (*table)["job-1"] = running_job();
    // Saved without a limit, so the store holds the running job as the older state to fall behind
    // from.
    ASSERT_TRUE(save_job_table(*app.data, *table));
  }

  // The job ends while no file larger than a few kilobytes can be written (a full disk).
  void finish_while_the_disk_is_full() {
    // Holds until this function returns, so later saves have room again.
    const testing::FileSizeLimit full(4096);
    auto table = app.state.jobs.lock();
    (*table)["job-1"] = finished_job();
    EXPECT_FALSE(save_job_table(*app.data, *table));
    EXPECT_TRUE(app.data->job_store_behind());
  }

  // Declared before `app`, so the directory is removed after the application that uses it is gone.
  testing::TempDir dir;
  std::shared_ptr<testing::MemorySecretStore> secrets =
      std::make_shared<testing::MemorySecretStore>();
  Application app{std::make_unique<LocalData>(dir.path(), secrets)};
};

TEST_F(JobStoreSyncTest, AStoreBehindItsTableIsWrittenAgainOnceThereIsRoom) {
  finish_while_the_disk_is_full();
  // The failed save left the earlier contents readable.
  EXPECT_EQ(stored_job(*app.data)->status, job_status::running);
  EXPECT_TRUE(testing::file_names_ending_with(dir.path(), ".tmp").empty());

  // The thread's destructor asks for a stop and joins, so the keeper ends before the fixture's
  // `app` does.
  std::jthread keeper([this](std::stop_token stop) {
    keep_job_store_current(*app.data, app.state.jobs, stop, 10ms);
  });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (app.data->job_store_behind() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(app.data->job_store_behind());
  EXPECT_EQ(stored_job(*app.data), finished_job());
}

TEST_F(JobStoreSyncTest, EndingTheProcessWritesAStoreThatIsBehind) {
  finish_while_the_disk_is_full();
  EXPECT_TRUE(finish_saves(app));
  EXPECT_EQ(stored_job(*app.data), finished_job());
  // Nothing behind: nothing is written again.
  const auto writes = secrets->writes();
  EXPECT_TRUE(finish_saves(app));
  EXPECT_EQ(secrets->writes(), writes);
}

TEST_F(JobStoreSyncTest, EndingTheProcessWaitsForASaveUnderWayButNotForever) {
  // Stands for a save that takes long: while this object exists, finish_saves gives up after its
  // 50 ms and returns false.
  std::optional<LocalData::SaveUnderWay> long_save;
  long_save.emplace(*app.data);
  EXPECT_FALSE(finish_saves(app, 50ms));

  // Released after 100 ms, well inside the 10 seconds allowed below, so the second call succeeds.
  std::jthread saver([&] {
    std::this_thread::sleep_for(100ms);
    long_save.reset();
  });
  EXPECT_TRUE(finish_saves(app, 10s));
}

}  // namespace
}  // namespace halvorine
