#include "app/job_recovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/memory_secret_store.h"
#include "support/temp_dir.h"

namespace halvorine {
namespace {

AgentJob job(std::string id, std::string status, std::string output) {
  return {std::move(id), "p", "/w", std::move(status), std::move(output), 1, std::nullopt};
}

TEST(JobRecoveryTest, ActiveJobsBecomeFailedWithTheNote) {
  std::vector<AgentJob> jobs = {
      job("empty", "running", ""),    job("abc", "running", "abc"), job("newline", "queued", "x\n"),
      job("done", "completed", "ok"), job("case", "Running", "y"),
  };
  jobs[3].finishedAt = 7;
  mark_interrupted_jobs(jobs, 99);
  const std::string note = kInterruptedJobNote;
  EXPECT_EQ(jobs[0].output, note);
  EXPECT_EQ(jobs[1].output, "abc\n" + note);
  EXPECT_EQ(jobs[2].output, "x\n\n" + note);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(jobs[i].status, "failed");
    EXPECT_EQ(jobs[i].finishedAt, 99u);
  }
  EXPECT_EQ(jobs[3], (AgentJob{"done", "p", "/w", "completed", "ok", 1, 7}));
  EXPECT_EQ(jobs[4].status, "Running");
  EXPECT_FALSE(jobs[4].finishedAt);
}

class RecoverSavedJobsTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::shared_ptr<testing::MemorySecretStore> secrets =
      std::make_shared<testing::MemorySecretStore>();
  Application app{std::make_unique<LocalData>(dir.path(), secrets)};

  bool wait_for_jobs(std::size_t count) {
    for (int i = 0; i < 500; ++i) {
      if (app.state.jobs.lock()->size() == count) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST_F(RecoverSavedJobsTest, FirstStartWritesAnEmptyJobStore) {
  recover_saved_jobs(app);
  for (int i = 0; i < 500 && !std::filesystem::exists(dir / kJobStoreFile); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(std::filesystem::exists(dir / kJobStoreFile));
  EXPECT_TRUE(load_saved_jobs(*app.data)->empty());
}

TEST_F(RecoverSavedJobsTest, RestoresMarkedJobsIntoTheTableAndStore) {
  ASSERT_TRUE(save_jobs(
      *app.data, {{"a", job("a", "running", "half")}, {"b", job("b", "completed", "done")}}));
  recover_saved_jobs(app);
  ASSERT_TRUE(wait_for_jobs(2));
  {
    auto jobs = app.state.jobs.lock();
    EXPECT_EQ(jobs->at("a").status, "failed");
    EXPECT_EQ(jobs->at("b").status, "completed");
  }
  auto stored = load_saved_jobs(*app.data);
  ASSERT_TRUE(stored);
  for (const auto& saved : *stored) {
    EXPECT_EQ(saved, app.state.jobs.lock()->at(saved.id));
  }
}

TEST_F(RecoverSavedJobsTest, UnreadableStoreRestoresNothingAndIsKept) {
  testing::write_text_file(dir / kJobStoreFile, "garbage");
  recover_saved_jobs(app);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(app.state.jobs.lock()->empty());
  EXPECT_EQ(testing::read_text_file(dir / kJobStoreFile), "garbage");
  ASSERT_TRUE(save_jobs(*app.data, {}));
  EXPECT_EQ(testing::read_text_file(dir / kUnreadableJobStoreFile), "garbage");
}

}  // namespace
}  // namespace halvorine
