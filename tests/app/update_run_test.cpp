/*
 * Drives install_available_update and automatic_update_loop with a scripted updater and checks the
 * answers, the shared status and the calls made. A run goes from the factory through check,
 * download and install to restart, and stops early if a step fails or there is nothing to install.
 * NativeState carries the jobs that can defer a run, the `updating` flag that admits one run at a
 * time, and the status, which the tests also read while a step is still going on.
 */
#include "app/update_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <thread>

#include "app/update_loop.h"
#include "app/update_setup.h"
#include "data/settings_file.h"
#include "support/memory_secret_store.h"
#include "support/temp_dir.h"

namespace halvorine {
namespace {

// An updater whose every step answers what the test set, recording what was asked of it.
struct ScriptedUpdater final : platform::Updater {
  // Lives in the fixture, not in the updater, since the run takes ownership of the updater and the
  // test still has to read the counts afterwards. The defaults describe a check with no offer and
  // an install that succeeds.
  struct Script {
    Result<std::optional<platform::UpdateOffer>> check = std::nullopt;
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> chunks;
    Status install;
    Status restart = fail("exec failed");
    std::vector<UpdateStatus> seen_during_download;
    int checks = 0;
    int restarts = 0;
  };

  explicit ScriptedUpdater(Script& script, NativeState& state) : script_(script), state_(state) {}

  Result<std::optional<platform::UpdateOffer>> check() override {
    ++script_.checks;
    return script_.check;
  }
  Status download_and_install(const platform::UpdateOffer&,
                              const platform::DownloadProgress& progress) override {
    for (const auto& [length, total] : script_.chunks) {
      // The status is read right after the callback returns, so each entry shows the effect of
      // exactly one more chunk.
      progress(length, total);
      script_.seen_during_download.push_back(current_update_status(state_));
    }
    return script_.install;
  }
  Status restart() override {
    ++script_.restarts;
    script_.seen_during_download.push_back(current_update_status(state_));
    return script_.restart;
  }

  Script& script_;
  NativeState& state_;
};

class UpdateRunTest : public ::testing::Test {
 protected:
  platform::UpdaterFactory factory() {
    return [this]() -> Result<std::unique_ptr<platform::Updater>> {
      ++factory_calls;
      return std::make_unique<ScriptedUpdater>(script, state);
    };
  }

  NativeState state;
  ScriptedUpdater::Script script;
  int factory_calls = 0;
};

const platform::UpdateOffer kOffer{
    .version = "0.4.0", .url = "https://u/a.tar.gz", .signature = ""};

TEST_F(UpdateRunTest, NoUpdateOfferedIsCurrentAndReleasesTheRun) {
  const auto result = install_available_update(state, factory());
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, current_version_update_status());
  EXPECT_EQ(current_update_status(state).message, "Halvorine is up to date");
  EXPECT_FALSE(state.updating.load());
}

TEST_F(UpdateRunTest, AnActiveJobDefersWithoutMakingAnUpdater) {
  for (const char* status : {"queued", "running"}) {
    // Each lock ends with its own statement, so none is held when the run below looks at the jobs.
    state.jobs.lock()->clear();
    (*state.jobs.lock())["j"].status = status;
    const auto result = install_available_update(state, factory());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->state, "deferred");
    EXPECT_EQ(result->message, "Update deferred until active tasks finish");
    EXPECT_FALSE(state.updating.load());
  }
  EXPECT_EQ(factory_calls, 0);
  (*state.jobs.lock())["j"].status = "completed";
  // A finished job no longer counts as active: the same state now gets through to the scripted
  // check, which offers nothing.
  EXPECT_EQ(install_available_update(state, factory())->state, "current");
}

TEST_F(UpdateRunTest, ARunInProgressAnswersTheCurrentStatusAndChangesNothing) {
  // Stands for a run that already holds the flag. The second call must leave it set, because
  // clearing it would let a third run start beside the first.
  state.updating.store(true);
  set_update_status(state, downloading_update_status("0.4.0"));
  const auto result = install_available_update(state, factory());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->state, "downloading");
  EXPECT_EQ(factory_calls, 0);
  EXPECT_TRUE(state.updating.load());
}

TEST_F(UpdateRunTest, ProgressCountsEveryChunkAndSaturates) {
  constexpr auto kMost = std::numeric_limits<std::uint64_t>::max();
  script.check = std::optional(kOffer);
  // Sums per chunk: 100, then 150, then 150 + kMost, which would wrap to 149 and so stays at
  // kMost, as it does after one more byte. The total is taken from the latest chunk alone, so the
  // last one sets it back to unknown.
  script.chunks = {{100, std::nullopt}, {50, 1000}, {kMost, 1000}, {1, std::nullopt}};
  (void)install_available_update(state, factory());
  const auto& seen = script.seen_during_download;
  // Four chunks and the entry added by restart().
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].message, "Downloading Halvorine 0.4.0\u2026");
  EXPECT_EQ(seen[0].version, "0.4.0");
  EXPECT_EQ(seen[0].downloadedBytes, 100u);
  EXPECT_EQ(seen[0].totalBytes, std::nullopt);
  EXPECT_EQ(seen[1].downloadedBytes, 150u);
  EXPECT_EQ(seen[1].totalBytes, 1000u);
  EXPECT_EQ(seen[2].downloadedBytes, kMost);
  EXPECT_EQ(seen[3].downloadedBytes, kMost);
  EXPECT_EQ(seen[3].totalBytes, std::nullopt);
  EXPECT_EQ(seen[4], restarting_update_status("0.4.0"));
}

TEST_F(UpdateRunTest, EveryFailingStepFailsTheRunWithTheServiceText) {
  struct Case {
    const char* name;
    bool updater_fails;
    Result<std::optional<platform::UpdateOffer>> check;
    Status install;
    Status restart;
    std::string message;
  };
  const Case cases[] = {
      {"updater", true, std::nullopt, {}, {}, "Update failed: no updater"},
      {"check", false, fail("offline"), {}, {}, "Update failed: offline"},
      {"install",
       false,
       std::optional(kOffer),
       fail("bad signature"),
       {},
       "Update failed: bad signature"},
      {"restart",
       false,
       std::optional(kOffer),
       {},
       fail("cannot start x: denied"),
       "Update failed: cannot start x: denied"},
  };
  // One state serves all cases, so a flag left set by a failing case would make the next one
  // return early instead of failing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script.check = c.check;
    script.install = c.install;
    script.restart = c.restart;
    const auto factory_for_case =
        c.updater_fails
            ? platform::UpdaterFactory(
                  []() -> Result<std::unique_ptr<platform::Updater>> { return fail("no updater"); })
            : factory();
    const auto result = install_available_update(state, factory_for_case);
    ASSERT_FALSE(result);
    // The run puts `Update failed: ` before the step's own text and gives the same string to the
    // caller and to the status.
    EXPECT_EQ(result.error(), c.message);
    EXPECT_EQ(current_update_status(state), failed_update_status(c.message));
    EXPECT_FALSE(state.updating.load());
  }
}

TEST_F(UpdateRunTest, WhatTheEventLoopWouldSaveOnItsWayOutIsSavedJustBeforeTheRestart) {
  struct Case {
    const char* name;
    Result<std::optional<platform::UpdateOffer>> check;
    Status install;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"no update", std::nullopt, {}, {}},
      {"install fails", std::optional(kOffer), fail("bad signature"), {}},
      {"installed", std::optional(kOffer), {}, {"save", "restart"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script = {};
    script.check = c.check;
    script.install = c.install;
    std::vector<std::string> calls;
    const int restarts_before = script.restarts;
    const auto saving = calling_before_restart(factory(), [&] {
      calls.push_back("save");
      // The order is proved here: `restart` is appended to the list only after the whole run, so
      // comparing the lists would not notice a save that came too late.
      EXPECT_EQ(script.restarts, restarts_before) << "saved after the restart";
    });
    (void)install_available_update(state, saving);
    if (script.restarts > restarts_before) {
      calls.push_back("restart");
    }
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(UpdateLoopTest, AutomaticUpdatesOffShowsDisabledAndNeverChecks) {
  testing::TempDir dir;
  Application app(
      std::make_unique<LocalData>(dir.path(), std::make_shared<testing::MemorySecretStore>()));
  int runs = 0;
  // Fails on each call, so a run that gets past the settings shows up both in the count and as the
  // status `failed`.
  app.updater = [&runs]() -> Result<std::unique_ptr<platform::Updater>> {
    ++runs;
    return fail("unused");
  };
  auto settings = AppSettings::make_default();
  settings.automaticUpdates = false;
  ASSERT_TRUE(save_settings(*app.data, settings));
  std::stop_source stop;
  std::jthread loop([&] {
    automatic_update_loop(app,
                          {.first_cycle = std::chrono::milliseconds(1),
                           .after_current = std::chrono::milliseconds(5),
                           .after_failure = std::chrono::milliseconds(5),
                           .after_deferral = std::chrono::milliseconds(5)},
                          stop.get_token());
  });
  for (int i = 0; i < 2000 && current_update_status(app.state).state != "disabled"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(current_update_status(app.state), disabled_update_status());
  // A damaged file counts as the defaults: updates on again.
  std::ofstream(dir.path() / "settings.json") << "{";
  // The loop is not restarted, so it has to read the settings again between cycles to notice the
  // damaged file.
  for (int i = 0; i < 2000 && runs == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop.request_stop();
  // Joining waits for the cycle under way, so the status read below is the last one the loop sets.
  loop.join();
  EXPECT_GT(runs, 0);
  EXPECT_EQ(current_update_status(app.state).state, "failed");
}

}  // namespace
}  // namespace halvorine
