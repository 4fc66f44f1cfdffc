/*
 * Checks what happens to saved agent jobs when the application starts again. Recovery loads the
 * job store, marks jobs that were still active as failed, and puts the result in both the
 * in-memory table and the store. The later tests start several applications over one directory and
 * one secret store, to show that a locked keychain leaves the store file untouched until a save
 * can read it. Content that can never be read is instead moved to a numbered side file at the
 * first save.
 */
#include "app/job_recovery.h"

#include "agents/job_restore.h"
#include "agents/job_store_sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "support/memory_secret_store.h"
#include "support/temp_dir.h"

namespace halvorine {
namespace {

// The last field is finishedAt, so a job made here counts as unfinished until a test sets it.
AgentJob job(std::string id, std::string status, std::string output) {
  return {std::move(id), "p", "/w", std::move(status), std::move(output), 1, std::nullopt};
}

// The note is joined with one newline unless the output is empty. "abc" gives "abc\n" plus the
// note, and "x\n" gives "x\n\n" plus the note, as an existing line end is not reused. Status
// matching is exact, so "Running" is left alone.
TEST(JobRecoveryTest, ActiveJobsBecomeFailedWithTheNote) {
  std::vector<AgentJob> jobs = {
      job("empty", "running", ""),    job("abc", "running", "abc"), job("newline", "queued", "x\n"),
      job("done", "completed", "ok"), job("case", "Running", "y"),
  };
  // A finished job must keep its own time, 7, and not take the 99 passed to the marking.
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

// Members are built in the order they are declared, so dir and secrets must stay above app, whose
// initializer uses both.
class RecoverSavedJobsTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::shared_ptr<testing::MemorySecretStore> secrets =
      std::make_shared<testing::MemorySecretStore>();
  Application app{std::make_unique<LocalData>(dir.path(), secrets)};

  // Polls for about five seconds, 500 times 10 ms, so tests need not assume the table is full when
  // recover_saved_jobs returns. The lock is a temporary of the condition and is released before
  // each sleep, which lets recovery get at the table.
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
  // The file must be a readable store holding no jobs, not merely exist.
  EXPECT_TRUE(load_saved_jobs(*app.data)->empty());
}

TEST_F(RecoverSavedJobsTest, RestoresMarkedJobsIntoTheTableAndStore) {
  ASSERT_TRUE(save_jobs(
      *app.data, {{"a", job("a", "running", "half")}, {"b", job("b", "completed", "done")}}));
  recover_saved_jobs(app);
  ASSERT_TRUE(wait_for_jobs(2));
  {
    // The braces end this lock before the loop below locks the table again for each job.
    auto jobs = app.state.jobs.lock();
    EXPECT_EQ(jobs->at("a").status, "failed");
    EXPECT_EQ(jobs->at("b").status, "completed");
  }
  auto stored = load_saved_jobs(*app.data);
  ASSERT_TRUE(stored);
  // The stored copy of "a" must equal the marked one in the table, so the failed status was
  // written back. The store is read as soon as the table has two jobs, so the save has to be done
  // by then.
  for (const auto& saved : *stored) {
    EXPECT_EQ(saved, app.state.jobs.lock()->at(saved.id));
  }
}

// Each start is a new application over the same files and keychain.
class JobStoreAcrossStartsTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::shared_ptr<testing::MemorySecretStore> secrets =
      std::make_shared<testing::MemorySecretStore>();

  // Only the directory and the secret store carry over between starts; LocalData is new each time.
  std::unique_ptr<Application> start() {
    auto app = std::make_unique<Application>(std::make_unique<LocalData>(dir.path(), secrets));
    recover_saved_jobs(*app);
    return app;
  }

  // Adds a job and saves the table, as a job start does.
  static Status add_and_save(Application& app, const AgentJob& added) {
    // The lock is held across the save. The table goes in by reference and the save may add to it:
    // after a locked start, the old jobs join it here.
    auto table = app.state.jobs.lock();
    table->insert_or_assign(added.id, added);
    return save_job_table(*app.data, *table);
  }

  std::map<std::string, std::string> stored_statuses() {
    // Reads through a LocalData of its own, so the result comes from the file and the secret store
    // and not from anything a running application holds.
    LocalData data(dir.path(), secrets);
    auto stored = load_saved_jobs(data);
    EXPECT_TRUE(stored) << stored.error();
    std::map<std::string, std::string> statuses;
    for (const auto& saved : stored.value_or(std::vector<AgentJob>{})) {
      statuses[saved.id] = saved.status;
    }
    return statuses;
  }
};

TEST_F(JobStoreAcrossStartsTest, ALockedKeyringAtStartNeverCostsTheHistory) {
  {
    LocalData data(dir.path(), secrets);
    ASSERT_TRUE(save_jobs(
        data, {{"old", job("old", "completed", "kept")}, {"cut", job("cut", "running", "half")}}));
  }
  // Kept as raw text, so even a rewrite with the same jobs would show up as a change.
  const std::string original = testing::read_text_file(dir / kJobStoreFile);

  // Locked at start and at the first save, twice over.
  secrets->fail_with("The keychain is locked");
  for (const char* id : {"first", "second"}) {
    auto app = start();
    EXPECT_TRUE(app->state.jobs.lock()->empty());
    const auto saved = add_and_save(*app, job(id, "failed", ""));
    // The save has to fail. Writing the table as it stands would replace the history with the one
    // new job.
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "The keychain is locked");
    EXPECT_EQ(testing::read_text_file(dir / kJobStoreFile), original);
  }
  // A locked keychain says nothing about the file's content, so the store must not be set aside as
  // unreadable.
  EXPECT_FALSE(std::filesystem::exists(dir / kUnreadableJobStoreFile));

  // Locked at start, unlocked by the first save: the old jobs come back before it writes.
  auto app = start();
  // The order matters: the start must meet the locked keychain, and only the save may find it
  // open.
  secrets->fail_with(std::nullopt);
  ASSERT_TRUE(add_and_save(*app, job("new", "completed", "")));
  {
    auto table = app->state.jobs.lock();
    // Three jobs: "old" and "cut" from the file plus "new". "cut" was running when saved, so it is
    // marked as failed on this late load too.
    ASSERT_EQ(table->size(), 3u);
    EXPECT_EQ(table->at("old"), job("old", "completed", "kept"));
    EXPECT_EQ(table->at("cut").status, "failed");
    EXPECT_EQ(table->at("cut").output, std::string("half\n") + kInterruptedJobNote);
  }
  EXPECT_EQ(stored_statuses(), (std::map<std::string, std::string>{
                                   {"cut", "failed"}, {"new", "completed"}, {"old", "completed"}}));
  EXPECT_FALSE(std::filesystem::exists(dir / kUnreadableJobStoreFile));
}

TEST_F(JobStoreAcrossStartsTest, DamagedStoresAreSetAsideWithoutOverwritingEarlierCopies) {
  // A store sealed under a key that is no longer the keychain's does not verify.
  {
    LocalData data(dir.path(), secrets);
    ASSERT_TRUE(save_jobs(data, {{"a", job("a", "completed", "")}}));
  }
  const std::string foreign = testing::read_text_file(dir / kJobStoreFile);
  // Without the old key, the text kept in foreign is a well-formed store that can no longer be
  // verified.
  secrets->erase(kStoreKeyAccount);

  // Each round needs the next free name: the plain one, then ".1", then ".2". A fixed name would
  // lose the copy from the round before.
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"not a store", kUnreadableJobStoreFile},
      {foreign, std::string(kUnreadableJobStoreFile) + ".1"},
      {R"({"nonce":"AAAAAAAAAAAAAAAA","ciphertext":"AAAA"})",
       std::string(kUnreadableJobStoreFile) + ".2"},
  };
  for (const auto& [content, aside] : damaged) {
    testing::write_text_file(dir / kJobStoreFile, content);
    auto app = start();
    EXPECT_TRUE(app->state.jobs.lock()->empty());
    // Starting alone moves nothing. The damaged file stays in place until the first save needs its
    // name.
    EXPECT_EQ(testing::read_text_file(dir / kJobStoreFile), content);
    ASSERT_TRUE(add_and_save(*app, job("b", "completed", "")));
    EXPECT_EQ(testing::read_text_file(dir / aside), content);
    EXPECT_EQ(stored_statuses(), (std::map<std::string, std::string>{{"b", "completed"}}));
  }
  // Read again after all rounds, to show that the later ones left the first copy as it was.
  EXPECT_EQ(testing::read_text_file(dir / kUnreadableJobStoreFile), "not a store");
}

}  // namespace
}  // namespace halvorine
