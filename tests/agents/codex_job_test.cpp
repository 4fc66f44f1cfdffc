// Jobs started, run, cancelled, retried and paused in this process, with the fake Codex CLI and
// an in-memory keychain.

#include <gtest/gtest.h>

#include "app/app_contexts.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agents/codex_invocation.h"
#include "agents/job_control.h"
#include "agents/job_start.h"
#include "app/application.h"
#include "data/settings_file.h"
#include "support/fake_codex.h"
#include "support/memory_secret_store.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace halvorine {
namespace {

using test_support::fake_codex_runs;
using test_support::wait_for_fake_codex_runs;

const std::string kStartingLine = "Starting Codex CLI\u2026";

// The lines that the fake's standard event set gives, in order.
const std::vector<std::string> kEventLines = {
    "Codex session 0123456789ab",
    "Planning and working\u2026",
    "Running: ls -la",
    "ok",
    "Command exited with code 2",
    "tool says hi",
    "All set.",
};
// This line arrives on another stream than the events, so its place among them is not fixed and
// the tests look for it separately.
const std::string kStderrLine = "free text on stderr";

// Empty pieces are kept, so "a\n" gives "a" and "". For the last piece find returns npos, and
// substr cuts the oversized length to what is left of the text.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) {
      return lines;
    }
    start = end + 1;
  }
}

// Removes every equal line from its own copy, so a caller that cares how often the line occurs
// must count it beforehand.
std::vector<std::string> without(std::vector<std::string> lines, const std::string& line) {
  std::erase(lines, line);
  return lines;
}

// Gives each test its own data directory, approved root, run log and application. Jobs go through
// the real start code, but their runners are threads kept by the fixture, so a test can wait for
// them before it reads the final state.
class CodexJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Jobs store the resolved workspace, so the root is resolved here for the comparisons to match
    // as text.
    root = std::filesystem::canonical(dir.path()) / "root";
    std::filesystem::create_directories(root);
    // The fake is found through the same variable a user would set, and it records its runs in the
    // log named here.
    env.set("HALVORINE_CODEX_BINARY", test_support::fake_codex_path().string())
        .set("FAKE_CODEX_LOG", log.string());
    write_settings("cloud", "qwen3:8b", "http://127.0.0.1:11434");
  }

  void TearDown() override {
    // The processes must die first: a runner whose process is still sleeping would otherwise keep
    // the join waiting.
    test_support::kill_fake_codex_runs(log);
    join_runners();
  }

  void write_settings(const std::string& provider, const std::string& model,
                      const std::string& url) {
    auto settings = AppSettings::make_default();
    settings.provider = provider;
    settings.ollamaModel = model;
    settings.ollamaUrl = url;
    settings.workspaceRoots = {root.string()};
    // ASSERT_TRUE leaves this helper, not the calling test, when the save fails.
    ASSERT_TRUE(save_settings(*app.data, settings));
  }

  JobContext context() {
    auto context = job_context(app);
    // Replaces the normal launch with one that stores the thread. It reports success at once,
    // while the task runs on beside the test.
    context.launch = [this](std::function<void()> task) {
      std::lock_guard lock(runners_mutex);
      runners.emplace_back(std::move(task));
      return Status{};
    };
    return context;
  }

  // Waits for every runner started so far, including its final save.
  void join_runners() {
    std::vector<std::jthread> started;
    {
      std::lock_guard lock(runners_mutex);
      // The threads are moved out under the lock but joined after it is released, so a launch
      // during the wait can still add its runner.
      started.swap(runners);
    }
    // Destroying a jthread joins it, so this line is where the waiting happens.
    started.clear();
  }

  AgentJob start(const std::string& prompt) {
    auto job = start_codex_job(context(), prompt, root.string());
    EXPECT_TRUE(job) << job.error();
    // A refused start is recorded as a failure and gives an empty job, so the test goes on without
    // reading a missing value.
    return job.value_or(AgentJob{});
  }

  // Returns a copy, so the caller can inspect the job without holding the lock. An unknown id
  // makes at() throw.
  AgentJob job(const std::string& id) { return app.state.jobs.lock()->at(id); }

  // The job once it is no longer active (and its runner has saved), after a run that ends.
  AgentJob finished(const std::string& id) {
    join_runners();
    return job(id);
  }

  bool wait_for_status(const std::string& id, std::string_view status) {
    for (int i = 0; i < 1000; ++i) {
      if (job(id).status == status) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  testing::TempDir dir;
  std::filesystem::path root;
  std::filesystem::path log = dir / "codex-runs.jsonl";
  test_support::ScopedEnv env;
  std::shared_ptr<testing::MemorySecretStore> secrets =
      std::make_shared<testing::MemorySecretStore>();
  Application app{std::make_unique<LocalData>(dir / "data", secrets)};
  std::mutex runners_mutex;
  // Declared last and so destroyed first: its threads are joined while the application, the
  // environment and the directory they use still exist.
  std::vector<std::jthread> runners;
};

TEST_F(CodexJobTest, ChecksComeInOrderAndLeaveNoTrace) {
  std::filesystem::create_directory(dir / "outside");
  struct Case {
    bool paused;
    bool updating;
    std::string prompt;
    std::string workspace;
    std::string error;
  };
  const std::vector<Case> cases = {
      {true, true, "x", root.string(), "All agents are paused"},
      {false, true, "x", root.string(),
       "Halvorine is installing an update. Try again after it restarts."},
      {false, false, " \n\u3000", (dir / "gone").string(),
       "Describe the outcome you want Codex to complete"},
      {false, false, " " + std::string(32001, 'x') + " ", root.string(),
       "Codex instructions are too long"},
      {false, false, "x", (dir / "outside").string(), "Workspace is outside the approved roots"},
  };
  for (const auto& test : cases) {
    app.state.paused = test.paused;
    app.state.updating = test.updating;
    const auto job = start_codex_job(context(), test.prompt, test.workspace);
    ASSERT_FALSE(job) << test.error;
    EXPECT_EQ(job.error(), test.error);
  }
  // A refusal must come before any side effect: no job or canceller in memory, no process run and
  // no job store on disk.
  EXPECT_TRUE(app.state.jobs.lock()->empty());
  EXPECT_TRUE(app.state.cancellers.lock()->empty());
  EXPECT_TRUE(fake_codex_runs(log).empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / kJobStoreFile));
}

TEST_F(CodexJobTest, SettingsThatCannotBeReadRefuseTheStart) {
  // A lone brace is cut-off JSON. The expected text is taken from load_settings on the same file,
  // so the test holds whatever the parser's wording is.
  testing::write_text_file(dir / "data" / kSettingsFileName, "{");
  const auto expected = load_settings(*app.data);
  ASSERT_FALSE(expected);
  const auto job = start_codex_job(context(), "x", root.string());
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error(), expected.error());
}

TEST_F(CodexJobTest, APromptOf32000CharactersIsAccepted) {
  // With the accented letter the trimmed prompt has 32000 characters but 32001 bytes in UTF-8, so
  // the limit must count characters, and must do so after the outer spaces are gone.
  const std::string prompt(31999, 'x');
  const auto job = start(" \u00e9" + prompt + " ");
  EXPECT_EQ(job.prompt, "\u00e9" + prompt);
  EXPECT_EQ(finished(job.id).status, "completed");
}

TEST_F(CodexJobTest, WithoutCodexTheStartIsRefused) {
  // These places are searched whatever the environment says, so a Codex installed there would make
  // the start succeed.
  for (const char* fixed : {"/opt/homebrew/bin/codex", "/usr/local/bin/codex", "/usr/bin/codex"}) {
    if (std::filesystem::exists(fixed)) {
      GTEST_SKIP() << fixed << " is installed";
    }
  }
  std::filesystem::create_directory(dir / "empty");
  // A directory is no usable program, so the variable, PATH and HOME all lead nowhere.
  env.set("HALVORINE_CODEX_BINARY", (dir / "empty").string())
      .set("PATH", (dir / "empty").string())
      .set("HOME", std::nullopt);
  const auto job = start_codex_job(context(), "x", root.string());
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error(),
            "Codex CLI was not found. Install Codex or set HALVORINE_CODEX_BINARY to its full "
            "path.");
  EXPECT_TRUE(app.state.jobs.lock()->empty());
}

TEST_F(CodexJobTest, AJobStreamsItsEventsAndIsSaved) {
  const auto started = start("  events exit=0 \n");
  EXPECT_EQ(started.prompt, "events exit=0");
  EXPECT_EQ(started.workspace, root.string());
  EXPECT_EQ(started.status, "running");
  // This is the snapshot returned by the start, so it holds the first line alone, even if the
  // runner has already added more to the stored job.
  EXPECT_EQ(started.output, kStartingLine);
  EXPECT_FALSE(started.finishedAt);
  EXPECT_EQ(started.id.size(), 36u);

  const auto job = finished(started.id);
  EXPECT_EQ(job.status, "completed");
  ASSERT_TRUE(job.finishedAt);
  EXPECT_GE(*job.finishedAt, job.startedAt);
  const auto lines = split_lines(job.output);
  // The stderr line may land between any two events. It is counted first and then taken out, so
  // the order of the remaining lines can be compared exactly.
  EXPECT_EQ(std::ranges::count(lines, kStderrLine), 1);
  auto expected = kEventLines;
  expected.insert(expected.begin(), kStartingLine);
  EXPECT_EQ(without(lines, kStderrLine), expected);

  const auto runs = fake_codex_runs(log);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["argv"], json::Json(codex_arguments("events exit=0", std::nullopt)));
  EXPECT_EQ(runs[0]["cwd"], root.string());
  EXPECT_EQ(runs[0]["OLLAMA_HOST"], nullptr);
  // With a null stdin the process cannot sit waiting for input that nobody will type.
  EXPECT_EQ(runs[0]["stdin_is_null"], true);
  EXPECT_EQ(runs[0]["pgid"], runs[0]["pid"]) << "a process group of its own";

  // The canceller goes when the run ends, and the saved copy must equal the job in memory,
  // including its final status and output.
  EXPECT_TRUE(app.state.cancellers.lock()->empty());
  const auto stored = load_saved_jobs(*app.data);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ(stored->front(), job);
}

TEST_F(CodexJobTest, TheExitCodeDecidesTheStatus) {
  // The last prompt starts with a dash and still completes, so it reached the process as a prompt
  // and not as an option. A run that prints nothing adds nothing to the output, even when it
  // fails.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"quiet", "completed"}, {"exit=3", "failed"}, {"- fix the list", "completed"}};
  for (const auto& [prompt, status] : cases) {
    const auto job = finished(start(prompt).id);
    EXPECT_EQ(job.status, status) << prompt;
    EXPECT_EQ(job.output, kStartingLine) << prompt;
  }
}

TEST_F(CodexJobTest, TheLocalModelSettingsReachTheProcess) {
  struct Case {
    std::string provider;
    std::string model;
    std::string url;
    std::string first_line;
    std::optional<std::string> model_argument;
    json::Json ollama_host;
    json::Json base_url;
  };
  // The first line shows the model as saved, while the argument is trimmed: " m1 " becomes "m1".
  // OLLAMA_HOST gets the URL unchanged, and the base URL loses a trailing slash before "/v1" is
  // added. A blank model drops the arguments but keeps both variables. The provider is matched by
  // case, so "Ollama" runs like the cloud setting.
  const std::vector<Case> cases = {
      {"ollama", " m1 ", "http://127.0.0.1:11434/", "Using local Ollama model  m1 \u2026", "m1",
       "http://127.0.0.1:11434/", "http://127.0.0.1:11434/v1"},
      {"ollama", "  ", "http://h:1", "Using local Ollama model   \u2026", std::nullopt,
       "http://h:1", "http://h:1/v1"},
      {"Ollama", "m1", "http://h:1", kStartingLine, std::nullopt, nullptr, nullptr},
  };
  std::size_t run = 0;
  for (const auto& test : cases) {
    write_settings(test.provider, test.model, test.url);
    const auto job = start("quiet");
    EXPECT_EQ(job.output, test.first_line);
    EXPECT_EQ(finished(job.id).status, "completed");
    const auto runs = fake_codex_runs(log);
    // The log grows over the loop, so the count must rise by exactly one per case, and the newest
    // run is the last entry.
    ASSERT_EQ(runs.size(), ++run);
    EXPECT_EQ(runs.back()["argv"], json::Json(codex_arguments("quiet", test.model_argument)));
    EXPECT_EQ(runs.back()["OLLAMA_HOST"], test.ollama_host);
    EXPECT_EQ(runs.back()["CODEX_OSS_BASE_URL"], test.base_url);
  }
}

TEST_F(CodexJobTest, AProcessThatCannotStartFailsTheJobWithTheError) {
  // The length 3 keeps the NUL inside the string. Process arguments end at a NUL, so this prompt
  // cannot be passed on; the start itself succeeds and the job then fails, its error replacing the
  // starting line.
  const auto started = start(std::string("a\0b", 3));
  const auto job = finished(started.id);
  EXPECT_EQ(job.status, "failed");
  EXPECT_EQ(job.output, "nul byte found in provided data");
  EXPECT_TRUE(job.finishedAt);
  EXPECT_TRUE(fake_codex_runs(log).empty());
  EXPECT_TRUE(app.state.cancellers.lock()->empty());
  EXPECT_EQ(load_saved_jobs(*app.data)->front(), job);
}

TEST_F(CodexJobTest, ACodexFoundBeforeThatNoLongerStartsIsForgottenAndReportedMissing) {
  // A Codex whose interpreter goes away: its own file, and so its cached identity, stays the same.
  const auto interpreter = dir / "interpreter";
  std::filesystem::copy_file("/bin/sh", interpreter);
  const auto codex = dir / "codex";
  // The script hands over to the fake with exec, so the process stays the same one. Its first line
  // names the copied shell, which the test can remove without touching the script.
  testing::write_text_file(codex, "#!" + interpreter.string() + "\nexec '" +
                                      test_support::fake_codex_path().string() + "' \"$@\"\n");
  std::filesystem::permissions(codex, std::filesystem::perms(0755));
  env.set("HALVORINE_CODEX_BINARY", codex.string());
  EXPECT_EQ(finished(start("quiet").id).status, "completed");
  // The successful check is now remembered under the program's path.
  ASSERT_TRUE(app.state.checked_programs.lock()->contains(codex.string()));

  std::filesystem::remove(interpreter);
  // The unchanged script still passes the remembered check, so the job starts and fails at the
  // launch, which must also drop the remembered entry.
  const auto job = finished(start("quiet").id);
  EXPECT_EQ(job.status, "failed");
  EXPECT_EQ(job.output, kCodexNotFoundError);
  EXPECT_FALSE(app.state.checked_programs.lock()->contains(codex.string()));
  EXPECT_FALSE(command_available(kCodexProgram, app.state.checked_programs));
  // With the entry gone the next start checks the program again, so it is refused up front and
  // makes no failed job.
  const auto refused = start_codex_job(context(), "quiet", root.string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kCodexNotFoundError);
}

TEST_F(CodexJobTest, ARunnerThatCannotStartFailsTheJobWithTheError) {
  auto refusing = context();
  // The job already exists when its runner is launched, so this failure is reported through the
  // returned job and not as a refused start. Its canceller must go as well, since no runner is
  // left to remove it.
  refusing.launch = [](std::function<void()>) -> Status { return fail("no threads left"); };
  const auto job = start_codex_job(refusing, "quiet", root.string());
  ASSERT_TRUE(job) << job.error();
  EXPECT_EQ(job->status, "failed");
  EXPECT_EQ(job->output, "no threads left");
  EXPECT_TRUE(job->finishedAt);
  // The local variable hides the fixture's method of the same name, hence the explicit this.
  EXPECT_EQ(this->job(job->id), *job);
  EXPECT_TRUE(app.state.cancellers.lock()->empty());
  EXPECT_EQ(load_saved_jobs(*app.data)->front(), *job);
}

TEST_F(CodexJobTest, AStderrLineThatIsNotUtf8EndsOnlyThatStream) {
  const auto job = finished(start("bad-stderr").id);
  EXPECT_EQ(job.status, "completed");
  // The two streams are read independently, so invalid bytes on stderr neither fail the job nor
  // stop the reading of stdout.
  EXPECT_EQ(job.output, kStartingLine + "\nstdout still read");
}

TEST_F(CodexJobTest, AWorkspaceReachedThroughALinkRunsUnderItsResolvedPath) {
  std::filesystem::create_directories(root / "real");
  std::filesystem::create_directory_symlink(root / "real", root / "link");
  // The path goes through the link, back up and through the link again; both the job and the
  // process must see the resolved "real" directory.
  const auto job = start_codex_job(context(), "quiet", (root / "link/../link").string());
  ASSERT_TRUE(job) << job.error();
  EXPECT_EQ(job->workspace, (root / "real").string());
  join_runners();
  EXPECT_EQ(fake_codex_runs(log).at(0)["cwd"], (root / "real").string());
}

TEST_F(CodexJobTest, AFailedSaveLeavesNoJobAndStartsNothing) {
  secrets->fail_with("The keychain is locked");
  // Saving an empty list fails in the same way, which gives the expected text without fixing its
  // wording here.
  const auto expected = save_jobs(*app.data, {});
  ASSERT_FALSE(expected);
  const auto job = start_codex_job(context(), "sleep", root.string());
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error(), expected.error());
  EXPECT_TRUE(app.state.jobs.lock()->empty());
  EXPECT_TRUE(app.state.cancellers.lock()->empty());
  // Had a runner been started by mistake, its process would be in the log after this wait, so the
  // empty log is conclusive.
  join_runners();
  EXPECT_TRUE(fake_codex_runs(log).empty());
}

TEST_F(CodexJobTest, CancelKillsTheProcessAndAddsNoText) {
  const auto started = start("events sleep");
  const auto runs = wait_for_fake_codex_runs(log, 1);
  ASSERT_EQ(runs.size(), 1u);
  // The last event and the stderr line come on separate streams, so both must be present before
  // the output can be taken as settled. Otherwise text that was still arriving would look like
  // text added by the cancel.
  const auto everything_written = [&] {
    const auto output = job(started.id).output;
    return output.find("All set.") != std::string::npos &&
           output.find(kStderrLine) != std::string::npos;
  };
  for (int i = 0; i < 1000 && !everything_written(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(everything_written());
  const auto before = job(started.id).output;

  ASSERT_TRUE(cancel_job(app.state.cancellers, started.id));
  const auto job = finished(started.id);
  EXPECT_EQ(job.status, "cancelled");
  EXPECT_TRUE(job.finishedAt);
  EXPECT_EQ(job.output, before);
  EXPECT_TRUE(test_support::wait_until_gone(runs[0]["pid"].get<pid_t>()));

  // A finished job has no canceller any more, so it gets the same answer as an id that was never
  // used.
  for (const auto& id : {started.id, std::string("unknown")}) {
    const auto again = cancel_job(app.state.cancellers, id);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Task is not running");
  }
}

TEST_F(CodexJobTest, RetryStartsAFinishedJobAgainAsANewJob) {
  const auto first = finished(start("exit=3").id);
  const auto retried = retry_job(context(), first.id);
  ASSERT_TRUE(retried) << retried.error();
  EXPECT_NE(retried->id, first.id);
  EXPECT_EQ(retried->prompt, first.prompt);
  EXPECT_EQ(retried->workspace, first.workspace);
  EXPECT_EQ(retried->status, "running");
  EXPECT_GE(retried->startedAt, first.startedAt);
  EXPECT_EQ(finished(retried->id).status, "failed");
  // The retry must leave the first job as it was, with its own output and times.
  EXPECT_EQ(job(first.id), first);
}

TEST_F(CodexJobTest, RetryRefusesWithTheReason) {
  std::filesystem::create_directory(dir / "outside");
  // Puts a job straight into the map with the wanted status and workspace, so no process or runner
  // belongs to it.
  const auto stored = [&](std::string id, std::string status, std::string workspace) {
    AgentJob job{id, "quiet", std::move(workspace), std::move(status), "", 1, 2};
    app.state.jobs.lock()->emplace(id, job);
  };
  stored("running", "running", root.string());
  stored("queued", "queued", root.string());
  stored("deleted", "completed", (root / "deleted").string());
  stored("outside", "cancelled", (dir / "outside").string());
  stored("not-utf8", "failed", root.string() + "/\uFFFD");
  stored("finished", "completed", root.string());
  // The workspace is checked again on a retry, since it may have been deleted or may lie outside
  // the roots by now. A queued job counts as running.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"never", "Task not found"},
      {"running", "Task is already running"},
      {"queued", "Task is already running"},
      {"deleted", "The selected workspace no longer exists"},
      {"outside", "Workspace is outside the approved roots"},
      {"not-utf8", "The selected workspace no longer exists"},
  };
  for (const auto& [id, error] : cases) {
    const auto retried = retry_job(context(), id);
    ASSERT_FALSE(retried) << id;
    EXPECT_EQ(retried.error(), error) << id;
  }
  app.state.paused = true;
  // This job would otherwise be fit for a retry, so the pause alone explains the refusal.
  EXPECT_EQ(retry_job(context(), "finished").error(), "All agents are paused");
  EXPECT_TRUE(fake_codex_runs(log).empty());
}

TEST_F(CodexJobTest, PausingCancelsEveryRunningJobAndRefusesNewOnes) {
  // Pausing with no jobs must work and must be reversible before the case with running ones.
  set_paused(context(), true);
  EXPECT_TRUE(app.state.paused);
  set_paused(context(), false);
  EXPECT_FALSE(app.state.paused);

  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    ids.push_back(start("sleep").id);
  }
  // Waits until all three processes have logged their start, so the pause has to kill real
  // processes and not just stop jobs on their way.
  ASSERT_EQ(wait_for_fake_codex_runs(log, 3).size(), 3u);
  set_paused(context(), true);
  join_runners();
  for (const auto& id : ids) {
    EXPECT_EQ(job(id).status, "cancelled");
  }
  for (const auto& run : fake_codex_runs(log)) {
    EXPECT_TRUE(test_support::wait_until_gone(run["pid"].get<pid_t>()));
  }
  EXPECT_EQ(start_codex_job(context(), "quiet", root.string()).error(), "All agents are paused");

  // Pausing twice changes nothing more, and lifting the pause must not bring the cancelled jobs
  // back: they keep their status and the log stays at three runs.
  set_paused(context(), true);
  set_paused(context(), false);
  EXPECT_FALSE(app.state.paused);
  for (const auto& id : ids) {
    EXPECT_EQ(job(id).status, "cancelled");
  }
  EXPECT_EQ(fake_codex_runs(log).size(), 3u);
}

}  // namespace
}  // namespace halvorine
