// Agent jobs end to end through halvorine-driver, with the fake Codex CLI, the real data
// directory and keychain. Needs the test session of scripts/with-test-session.sh.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agents/job_restore.h"
#include "app/job_recovery.h"
#include "common/json.h"
#include "config/build_settings.h"
#include "data/private_store.h"
#include "data/settings_record.h"
#include "support/driver_process.h"
#include "support/fake_codex.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "support/test_keyring.h"

namespace halvorine {
namespace {

using json::Json;
using test_support::DriverProcess;

// An upper bound, not a delay: the waits that use it poll and return as soon as their condition
// holds, so a generous value costs time just in a failing test.
constexpr auto kPatience = std::chrono::seconds(20);

// Each test works in its own temporary directory, which holds the approved workspace root, the
// driver's data and the log of fake CLI runs. A test starts a driver with environment(), approves
// the root through save_settings(), starts jobs, then polls the driver until a job reaches the
// expected state. Drivers started one after another in the same test share that data directory,
// which is how the restart tests find earlier jobs again.
class JobDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here keeps the test body from running, but TearDown still runs, with `root` left
    // empty.
    if (const auto reason = test_support::keyring_unavailable_reason(); !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    // Symbolic links in the temporary path are resolved first, because a test compares this string
    // with the working directory the fake CLI logs, and the two spellings of one directory would
    // differ.
    root = std::filesystem::canonical(temp.path()) / "root";
    std::filesystem::create_directories(root);
  }

  // Sleeping fake CLIs would otherwise outlive a test that stopped at a failed assertion.
  void TearDown() override { test_support::kill_fake_codex_runs(log()); }

  std::filesystem::path log() const { return temp / "codex-runs.jsonl"; }

  // The binary is a parameter so that the cancel test can put the wrapper in its place; the data
  // directory and the log stay the same for each driver of a test.
  std::map<std::string, std::string> environment(
      const std::filesystem::path& codex = test_support::fake_codex_path()) const {
    return {{"XDG_DATA_HOME", (temp / "data").string()},
            {"HALVORINE_CODEX_BINARY", codex.string()},
            {"FAKE_CODEX_LOG", log().string()}};
  }

  // Mirrors where the driver keeps its files: the identifier's folder under the XDG_DATA_HOME that
  // environment() sets.
  std::filesystem::path data_directory() const {
    return temp / "data" / build_settings::kIdentifier;
  }

  // Call this before start(): it puts `root` among the approved workspace roots. The record is
  // written to text and parsed again because the call takes its arguments as Json.
  void save_settings(DriverProcess& driver) {
    auto settings = AppSettings::make_default();
    settings.provider = "cloud";
    settings.workspaceRoots = {root.string()};
    const auto saved =
        driver.call("save_settings", {{"settings", *json::parse(json::write_compact(settings))}});
    ASSERT_EQ(saved["ok"], nullptr) << saved.dump();
  }

  static Json start(DriverProcess& driver, const std::string& prompt,
                    const std::string& workspace) {
    const auto answer =
        driver.call("start_codex_job", {{"prompt", prompt}, {"workspace", workspace}});
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. After a refusal the caller gets a null Json.
    EXPECT_TRUE(answer.contains("ok")) << answer.dump();
    return answer.value("ok", Json());
  }

  // Gives a null Json when no job has the id, so callers test is_null() before they read fields.
  static Json find_job(const Json& jobs, const Json& id) {
    for (const auto& job : jobs) {
      if (job["id"] == id) {
        return job;
      }
    }
    return nullptr;
  }

  // Polls list_jobs until `done` holds for the job; the job then, or null.
  static Json wait_for_job(DriverProcess& driver, const Json& id,
                           const std::function<bool(const Json&)>& done,
                           std::chrono::milliseconds patience = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto job = find_job(driver.call("list_jobs")["ok"], id);
      // The null check comes first, so `done` is never handed a missing job and may read its
      // fields directly.
      if (!job.is_null() && done(job)) {
        return job;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
  }

  static bool has_status(const Json& job, const char* status) { return job["status"] == status; }

  static Json wait_for_status(DriverProcess& driver, const Json& id, const char* status,
                              std::chrono::milliseconds patience = kPatience) {
    return wait_for_job(
        driver, id, [status](const Json& job) { return has_status(job, status); }, patience);
  }

  testing::TempDir temp;
  std::filesystem::path root;
};

TEST_F(JobDriverTest, AJobRunsStreamsItsEventsAndEndsByItsExitCode) {
  DriverProcess driver(environment());
  save_settings(driver);

  const auto job = start(driver, "events exit=0", root.string());
  // The answer shows the job as it was at its start, before any event of the CLI reached its
  // output.
  EXPECT_EQ(job["output"], "Starting Codex CLI\u2026");
  EXPECT_EQ(job["status"], "running");
  EXPECT_EQ(job["finishedAt"], nullptr);

  const auto completed = wait_for_status(driver, job["id"], "completed");
  ASSERT_FALSE(completed.is_null());
  std::string output = completed["output"];
  const std::string stderr_line = "\nfree text on stderr";
  // Standard error comes through a stream of its own, so its line can land between any two event
  // lines. It is cut out together with its leading line feed, and what remains must match in exact
  // order.
  const auto stderr_at = output.find(stderr_line);
  ASSERT_NE(stderr_at, std::string::npos) << output;
  output.erase(stderr_at, stderr_line.size());
  EXPECT_EQ(output,
            "Starting Codex CLI\u2026\nCodex session 0123456789ab\nPlanning and working\u2026\n"
            "Running: ls -la\nok\nCommand exited with code 2\ntool says hi\nAll set.");
  EXPECT_TRUE(completed["finishedAt"].is_number_unsigned());

  // The exit code alone decides between the two ends: 0 gave "completed" above, 3 gives "failed".
  // The text from standard error is kept as output in both cases.
  const auto failed = start(driver, "stderr=warning exit=3", root.string());
  const auto ended = wait_for_status(driver, failed["id"], "failed");
  ASSERT_FALSE(ended.is_null());
  EXPECT_EQ(ended["output"], "Starting Codex CLI\u2026\nwarning");

  const auto runs = test_support::fake_codex_runs(log());
  // The first job had ended before the second was started, so runs[0] belongs to the first.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]["cwd"], root.string());
  EXPECT_EQ(runs[0]["stdin_is_null"], true);
  EXPECT_EQ(runs[0]["argv"].back(), "events exit=0");
  // The "--" just before the prompt ends the options, so a prompt that begins with a dash is still
  // taken as text.
  EXPECT_EQ(runs[0]["argv"][runs[0]["argv"].size() - 2], "--");
}

TEST_F(JobDriverTest, AWorkspaceLinkedOutOfEveryRootIsRefused) {
  std::filesystem::create_directories(temp / "outside");
  // By its spelling the link lies under the root, but it resolves to a directory beside it. A
  // check that compared path prefixes without resolving links would let it through.
  std::filesystem::create_directory_symlink(temp / "outside", root / "escape");
  DriverProcess driver(environment());
  save_settings(driver);
  const auto answer = driver.call("start_codex_job",
                                  {{"prompt", "quiet"}, {"workspace", (root / "escape").string()}});
  EXPECT_EQ(answer["error"], "Workspace is outside the approved roots");
  // The refusal comes before a job is recorded, so the list stays empty.
  EXPECT_EQ(driver.call("list_jobs")["ok"], Json::array());
}

TEST_F(JobDriverTest, CancelEndsTheJobAndEveryProcessItStarted) {
  DriverProcess driver(environment(test_support::fake_codex_wrapper_path()));
  save_settings(driver);
  const auto job = start(driver, "events sleep", root.string());
  // With the wrapper, one job logs two runs. Waiting for both gives the test both process ids
  // before the cancel, and ending just one process would not be enough to pass.
  const auto runs = test_support::wait_for_fake_codex_runs(log(), 2);
  ASSERT_EQ(runs.size(), 2u);
  std::vector<pid_t> pids;
  for (const auto& run : runs) {
    pids.push_back(run["pid"].get<pid_t>());
  }
  // Both streams must have delivered their last text before the cancel. Otherwise a late line
  // could still be added, and the comparison of the output before and after would fail by chance.
  const auto running = wait_for_job(driver, job["id"], [](const Json& job) {
    const auto output = job["output"].get<std::string>();
    return output.find("All set.") != std::string::npos &&
           output.find("free text on stderr") != std::string::npos;
  });
  ASSERT_FALSE(running.is_null());

  EXPECT_EQ(driver.call("cancel_job", {{"id", job["id"]}})["ok"], nullptr);
  const auto cancelled = wait_for_status(driver, job["id"], "cancelled");
  ASSERT_FALSE(cancelled.is_null());
  EXPECT_EQ(cancelled["output"], running["output"]);
  for (const pid_t pid : pids) {
    EXPECT_TRUE(test_support::wait_until_gone(pid)) << pid;
  }
  // A job that has already ended is refused with an error, not cancelled twice.
  EXPECT_EQ(driver.call("cancel_job", {{"id", job["id"]}})["error"], "Task is not running");
}

TEST_F(JobDriverTest, PausingCancelsRunningJobsAndRefusesNewOnes) {
  DriverProcess driver(environment());
  save_settings(driver);
  const auto first = start(driver, "sleep", root.string());
  const auto second = start(driver, "sleep", root.string());
  // Both processes must have logged themselves before the pause, or the loop over the log below
  // would miss one.
  ASSERT_EQ(test_support::wait_for_fake_codex_runs(log(), 2).size(), 2u);

  EXPECT_EQ(driver.call("set_paused", {{"paused", true}})["ok"], nullptr);
  for (const auto& job : {first, second}) {
    EXPECT_FALSE(wait_for_status(driver, job["id"], "cancelled").is_null());
  }
  for (const auto& run : test_support::fake_codex_runs(log())) {
    EXPECT_TRUE(test_support::wait_until_gone(run["pid"].get<pid_t>()));
  }
  // The pause outlasts the jobs it cancelled: a new start is refused until it is lifted.
  EXPECT_EQ(
      driver.call("start_codex_job", {{"prompt", "quiet"}, {"workspace", root.string()}})["error"],
      "All agents are paused");
  EXPECT_EQ(driver.call("set_paused", {{"paused", false}})["ok"], nullptr);
  EXPECT_TRUE(driver.call("start_codex_job", {{"prompt", "quiet"}, {"workspace", root.string()}})
                  .contains("ok"));
}

TEST_F(JobDriverTest, RetryMakesANewJobListedFirstWithTheKeysInOrder) {
  DriverProcess driver(environment());
  save_settings(driver);
  const auto first = start(driver, "exit=3", root.string());
  ASSERT_FALSE(wait_for_status(driver, first["id"], "failed").is_null());
  // A later second, so that the order is fixed.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));

  // The retry takes over the prompt under a new id and leaves the first job in the list.
  const auto retried = driver.call("retry_job", {{"id", first["id"]}});
  ASSERT_TRUE(retried.contains("ok")) << retried.dump();
  EXPECT_NE(retried["ok"]["id"], first["id"]);
  EXPECT_EQ(retried["ok"]["prompt"], "exit=3");
  EXPECT_EQ(driver.call("retry_job", {{"id", "missing"}})["error"], "Task not found");
  ASSERT_FALSE(wait_for_status(driver, retried["ok"]["id"], "failed").is_null());

  // The answer is read as a raw line, because the order of the keys has to be checked in the text
  // itself.
  driver.send(77, "list_jobs");
  const auto line = driver.next_line();
  ASSERT_TRUE(line);
  const auto listed = json::parse(*line);
  ASSERT_TRUE(listed);
  ASSERT_EQ((*listed)["ok"].size(), 2u);
  EXPECT_EQ((*listed)["ok"][0]["id"], retried["ok"]["id"]);
  EXPECT_EQ((*listed)["ok"][1]["id"], first["id"]);
  // Each search begins where the preceding key was found, so the keys are matched in the order
  // listed here.
  std::size_t position = 0;
  for (const char* key :
       {"id", "prompt", "workspace", "status", "output", "startedAt", "finishedAt"}) {
    const auto found = line->find("\"" + std::string(key) + "\":", position);
    ASSERT_NE(found, std::string::npos) << key << " missing or out of order";
    position = found;
  }
}

TEST_F(JobDriverTest, TwoJobsAtOnceEndIndependently) {
  DriverProcess driver(environment());
  save_settings(driver);
  const auto sleeper = start(driver, "sleep", root.string());
  const auto quick = start(driver, "quiet", root.string());
  // The quick job ends while the sleeper still runs: neither waits on the other.
  ASSERT_FALSE(wait_for_status(driver, quick["id"], "completed").is_null());
  // Read once, without waiting: the sleeper has to be running at the moment the quick job is seen
  // completed.
  EXPECT_EQ(find_job(driver.call("list_jobs")["ok"], sleeper["id"])["status"], "running");
  EXPECT_EQ(driver.call("cancel_job", {{"id", sleeper["id"]}})["ok"], nullptr);
  EXPECT_FALSE(wait_for_status(driver, sleeper["id"], "cancelled").is_null());
}

TEST_F(JobDriverTest, AJobRunningWhenTheProgramStoppedComesBackFailed) {
  Json job;
  {
    DriverProcess driver(environment());
    save_settings(driver);
    job = start(driver, "sleep", root.string());
    // The CLI must be up before the scope ends, so that the driver dies with a job really under
    // way.
    ASSERT_EQ(test_support::wait_for_fake_codex_runs(log(), 1).size(), 1u);
  }  // killed while its job runs
  test_support::kill_fake_codex_runs(log());
  const auto store = data_directory() / kJobStoreFile;
  // Read before the restart, so that a later difference in the bytes can come only from the
  // restarted driver.
  const auto stored_before = testing::read_text_file(store);

  DriverProcess restarted(environment());
  const auto restored = wait_for_status(restarted, job["id"], "failed");
  ASSERT_FALSE(restored.is_null());
  // The output from before the stop is kept, and the note follows on a line of its own.
  EXPECT_EQ(restored["output"], std::string("Starting Codex CLI\u2026\n") + kInterruptedJobNote);
  EXPECT_TRUE(restored["finishedAt"].is_number_unsigned());
  // The job can be listed as failed before the store file has been replaced, so the file is polled
  // for up to 5 seconds (500 times 10 ms).
  for (int i = 0; i < 500 && testing::read_text_file(store) == stored_before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(testing::read_text_file(store), stored_before) << "the store is saved again";
  // Ends this driver in an orderly way and checks its exit status, unlike the first one, which was
  // killed.
  EXPECT_EQ(restarted.finish(), 0);

  // What was saved is the failed job: a further start shows it unchanged.
  DriverProcess again(environment());
  EXPECT_EQ(wait_for_status(again, job["id"], "failed"), restored);
}

TEST_F(JobDriverTest, AJobThatEndsWhileTheDiskIsFullKeepsItsResultOnceThereIsRoom) {
  // In bytes: enough for a store with the newly started job, too little for one with the output of
  // 2000 lines.
  constexpr rlim_t kRoom = 8192;
  const auto store = data_directory() / kJobStoreFile;
  Json finished;
  {
    // Optional, so that the driver can be started inside the limited scope and still live after
    // it. A child inherits the limit at its launch and keeps it when the test's own limit is
    // lifted.
    std::optional<DriverProcess> driver;
    {
      // The driver, and all it starts, cannot write a file past a few kilobytes: a full disk.
      const testing::FileSizeLimit full(kRoom);
      driver.emplace(environment());
    }
    save_settings(*driver);
    const auto job = start(*driver, "lines=2000", root.string());
    finished = wait_for_status(*driver, job["id"], "completed");
    ASSERT_FALSE(finished.is_null());
    // The driver reports the job completed from memory while the file still has a size from before
    // the result.
    ASSERT_LE(std::filesystem::file_size(store), kRoom);

    // The limit of the running driver is lifted from outside: its limits are read, and the soft
    // one is raised to the hard one, which needs no privilege. No command follows, so the driver
    // has to repeat the save by itself.
    rlimit room{};
    ASSERT_EQ(::prlimit(driver->pid(), RLIMIT_FSIZE, nullptr, &room), 0);
    room.rlim_cur = room.rlim_max;
    ASSERT_EQ(::prlimit(driver->pid(), RLIMIT_FSIZE, &room, nullptr), 0);
    // Growing past kRoom is the sign that the full result was written; the wait is at most 10
    // seconds.
    for (int i = 0; i < 1000 && std::filesystem::file_size(store) <= kRoom; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }  // killed: only a save made while it ran counts
  // The failed writes must not leave their temporary files behind.
  EXPECT_TRUE(testing::file_names_ending_with(data_directory(), ".tmp").empty());

  DriverProcess restarted(environment());
  // Whatever status the job has is accepted, so a wrong one shows at once in the check below
  // instead of as a timeout.
  const auto restored = wait_for_job(restarted, finished["id"], [](const Json&) { return true; });
  ASSERT_FALSE(restored.is_null());
  EXPECT_EQ(restored["status"], "completed");
  EXPECT_TRUE(restored == finished) << "the output or the times changed";
}

}  // namespace
}  // namespace halvorine
