#include <gtest/gtest.h>

#include <map>

#include "app/tray_actions.h"
#include "app/tray_menu.h"
#include "app/tray_start.h"
#include "app/tray_status_texts.h"
#include "config/builtin_configuration.h"
#include "support/memory_secret_store.h"
#include "support/temp_dir.h"

namespace halvorine {
namespace {

// Separators at 8, 13 and 16 leave 15 items out of 18. The other checks go by index, so adding or
// moving an entry shifts them and the numbers here must follow.
TEST(TrayMenuTest, EighteenEntriesWithFifteenItemsAndThreeSeparators) {
  const auto entries = tray_menu_entries();
  ASSERT_EQ(entries.size(), 18u);
  for (const std::size_t separator : {8u, 13u, 16u}) {
    EXPECT_TRUE(entries[separator].separator) << separator;
  }
  EXPECT_EQ(entries[0].text, "Halvorine is checking\u2026");
  EXPECT_FALSE(entries[7].enabled);
  EXPECT_EQ(entries[11].id, "activity");
  EXPECT_EQ(entries[11].text, "Activity\u2026");
  EXPECT_EQ(entries[15].id, "cancel");
  // Cancel starts out enabled. It is the refresh that later sets it from the number of active
  // jobs.
  EXPECT_TRUE(entries[15].enabled);
  EXPECT_EQ(entries[17].text, "Quit Halvorine");
}

TEST(TrayMenuTest, TheIconIsARingWithADot) {
  const auto icon = tray_template_icon();
  ASSERT_EQ(icon.width, 18);
  ASSERT_EQ(icon.height, 18);
  // 18 x 18 pixels with 4 bytes each make 1296.
  ASSERT_EQ(icon.rgba.size(), 1296u);
  // Pixels lie row by row with alpha as the fourth byte: for (8, 8) that is (8 * 18 + 8) * 4 + 3 =
  // 611.
  const auto alpha = [&icon](int x, int y) { return icon.rgba[(y * 18 + x) * 4 + 3]; };
  int opaque = 0;
  for (int i = 0; i < 18 * 18; ++i) {
    opaque += icon.rgba[i * 4 + 3] == 255;
    EXPECT_EQ(icon.rgba[i * 4], 0);
  }
  // The exact count guards the whole shape, while the points below only sample it: the dot at (8,
  // 8), the ring at (3, 8), the clear gap between them at (4, 8), and the outside at (0, 0) and
  // (17, 8).
  EXPECT_EQ(opaque, 144);
  EXPECT_EQ(alpha(8, 8), 255);
  EXPECT_EQ(alpha(3, 8), 255);
  for (const auto& [x, y] : {std::pair{0, 0}, {4, 8}, {17, 8}}) {
    EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
  }
  // Only alpha is compared, so the panel icon must have the same shape but may use another colour.
  const auto panel = tray_panel_icon();
  for (int i = 0; i < 18 * 18; ++i) {
    EXPECT_EQ(panel.rgba[i * 4 + 3], icon.rgba[i * 4 + 3]);
  }
}

// Collects the lines by id, so a repeated id would shrink the map and fail the count of nine in
// the test below.
std::map<std::string, std::string> texts_of(const TrayFacts& facts) {
  std::map<std::string, std::string> texts;
  // Looping over a data member keeps the temporary refresh alive until the loop ends. A getter
  // returning a reference would not do that before C++23.
  for (const auto& [id, text] : tray_refresh_for(facts).texts) {
    texts[std::string(id)] = text;
  }
  return texts;
}

// The baseline for the status cases: everything works, no job runs and the update status is a
// default one. Each case changes only the facts it is about.
TrayFacts all_ready() {
  return {.provider_is_ollama = true,
          .account_ready = true,
          .watch_count = 2,
          .relay_online = true,
          .cloud_ready = true,
          .model_ready = true,
          .codex_found = true,
          .active_jobs = 0,
          .update = {},
          .paused = false};
}

// A case lists just the lines it cares about; the other lines are covered by the count of nine. To
// add a case, name the changed facts and the texts that must follow from them.
TEST(TrayStatusTextsTest, EveryLineFollowsItsFacts) {
  struct Case {
    const char* name;
    std::function<void(TrayFacts&)> change;
    std::map<std::string, std::string> expected;
  };
  const Case cases[] = {
      {"all ready",
       [](TrayFacts&) {},
       {{"status", "\u25cf Halvorine ready"},
        {"account_status", "Account: connected"},
        {"pebble_status", "Pebbles: 2 linked"},
        {"cloud_status", "Cloud AI: ready"},
        {"model_status", "Ollama: ready"},
        {"codex_status", "Codex: ready"},
        {"task_status", "Tasks: 0 running"},
        {"update_status", "Updates: automatic"},
        {"pause", "Pause remote execution"}}},
      {"paused wins",
       [](TrayFacts& f) {
         // Codex is missing as well, which alone would give "needs attention". The expected
         // "paused" shows that pausing takes precedence in the status line, while the Codex line
         // still reports the problem.
         f.paused = true;
         f.codex_found = false;
       },
       {{"status", "\u25cf Halvorine paused"},
        {"pause", "Resume remote execution"},
        {"codex_status", "Codex: not installed"}}},
      {"codex missing",
       [](TrayFacts& f) { f.codex_found = false; },
       {{"status", "\u25cf Halvorine needs attention"}}},
      {"no account",
       [](TrayFacts& f) {
         f.account_ready = false;
         f.watch_count = 0;
       },
       {{"status", "\u25cf Halvorine needs attention"},
        {"account_status", "Account: setup required"},
        {"pebble_status", "Pebbles: 0 linked"}}},
      {"cloud not set up",
       [](TrayFacts& f) { f.cloud_ready = false; },
       {{"cloud_status", "Cloud AI: setup required"}, {"status", "\u25cf Halvorine ready"}}},
      {"relay offline, cloud provider",
       [](TrayFacts& f) {
         // cloud_ready is false here too, which gives "setup required" in the case above, so being
         // offline is the stronger reason. Turning off provider_is_ollama changes the label of the
         // model line from "Ollama" to "Cloud AI".
         f.relay_online = false;
         f.cloud_ready = false;
         f.provider_is_ollama = false;
         f.model_ready = false;
       },
       {{"cloud_status", "Cloud: offline"}, {"model_status", "Cloud AI: unavailable"}}},
      {"two active jobs",
       [](TrayFacts& f) { f.active_jobs = 2; },
       {{"task_status", "Tasks: 2 running"}}},
      {"update failed",
       [](TrayFacts& f) { f.update = failed_update_status("Update failed: x"); },
       {{"update_status", "Updates: check failed"}}},
      {"update checking",
       [](TrayFacts& f) { f.update = checking_update_status(); },
       {{"update_status", "Updates: checking\u2026"}}},
      {"update deferred",
       [](TrayFacts& f) { f.update = deferred_update_status(); },
       {{"update_status", "Update: waiting for tasks"}}},
      {"update restarting",
       [](TrayFacts& f) { f.update = restarting_update_status("1.0.0"); },
       {{"update_status", "Update: restarting\u2026"}}},
      {"downloading a version",
       [](TrayFacts& f) { f.update = downloading_update_status("0.4.0"); },
       {{"update_status", "Update 0.4.0: downloading\u2026"}}},
      {"downloading without a version",
       [](TrayFacts& f) {
         // The helper takes a version, so the case builds a normal download status and then
         // removes it. The text must close up to "Update: downloading…" without a gap.
         f.update = downloading_update_status("x");
         f.update.version.reset();
       },
       {{"update_status", "Update: downloading\u2026"}}},
      {"disabled",
       [](TrayFacts& f) { f.update = disabled_update_status(); },
       {{"update_status", "Updates: automatic"}}},
      {"current",
       [](TrayFacts& f) { f.update = current_version_update_status(); },
       {{"update_status", "Updates: automatic"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so no change carries over into the next.
    TrayFacts facts = all_ready();
    c.change(facts);
    const auto texts = texts_of(facts);
    EXPECT_EQ(texts.size(), 9u);
    for (const auto& [id, text] : c.expected) {
      // at() throws for an id that the refresh did not produce, so a missing line fails the test
      // instead of comparing as empty text.
      EXPECT_EQ(texts.at(id), text) << id;
    }
    // Checked in every case: false with the baseline's 0 jobs, true in the case with 2.
    EXPECT_EQ(tray_refresh_for(facts).cancel_enabled, facts.active_jobs > 0);
  }
}

// Keeps the last value set for each id, not the history. An id that is absent from a map was never
// set, which is what the checks on empty or exact maps rely on.
class RecordingMenu final : public platform::TrayMenu {
 public:
  void set_text(std::string_view id, const std::string& text) override {
    texts[std::string(id)] = text;
  }
  void set_enabled(std::string_view id, bool enabled) override {
    states[std::string(id)] = enabled;
  }
  std::map<std::string, std::string> texts;
  std::map<std::string, bool> states;
};

// Notes window and quit requests as short strings in call order, so a test can compare the whole
// sequence at once.
class RecordingDesktop final : public platform::Desktop {
 public:
  Result<int> run_event_loop(std::function<Status()>) override { return 0; }
  // Runs the task at once on the calling thread, so its effects are there when post_to_main
  // returns and a test has no event loop to drive.
  void post_to_main(std::function<void()> task) override { task(); }
  void show_main_window() override { calls.push_back("show"); }
  void navigate_main_window(std::string_view view) override {
    calls.push_back("navigate " + std::string(view));
  }
  void quit(int exit_code) override { calls.push_back("quit " + std::to_string(exit_code)); }
  void save_main_window_state() override { calls.push_back("save state"); }
  Status open_main_window(platform::MainWindowOptions) override { return {}; }
  bool activate_running_instance(const std::filesystem::path&) override { return false; }
  // Records the title and builds nothing, as a desktop without a tray.
  std::unique_ptr<platform::TrayMenu> make_tray(std::string_view title,
                                                std::span<const platform::TrayMenuEntry>,
                                                const platform::TrayIcon&,
                                                platform::TrayChoice) override {
    // The title is copied, since a string_view may not outlive the call. The null tray returned
    // next is what start_tray has to report as an error.
    tray_titles.emplace_back(title);
    return nullptr;
  }
  std::vector<std::string> calls;
  std::vector<std::string> tray_titles;
};

// The core makes the tray through the desktop it is given, so it links without the GTK half.
TEST(TrayStartTest, TheDesktopMakesTheTrayTitledWithTheProductName) {
  const auto configuration = build_configuration();
  ASSERT_TRUE(configuration) << configuration.error();
  testing::TempDir dir;
  Application app(
      std::make_unique<LocalData>(dir.path(), std::make_shared<testing::MemorySecretStore>()));
  RecordingDesktop desktop;
  const auto started = start_tray(app, desktop, configuration->product_name);
  // The start is meant to fail, because the recording desktop returns no tray. The title was noted
  // before that, so it can still be checked.
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "the tray menu could not be built");
  EXPECT_EQ(desktop.tray_titles, std::vector<std::string>{"Halvorine"});
}

// The window is shown before it is navigated. The "status" line does nothing when chosen, and ids
// match by exact case, so "Show" does nothing either.
TEST(TrayActionsTest, ChoicesShowNavigateAndQuit) {
  NativeState state;
  RecordingMenu menu;
  struct Case {
    const char* id;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"show", {"show"}},
      {"devices", {"show", "navigate devices"}},
      {"activity", {"show", "navigate activity"}},
      {"settings", {"show", "navigate settings"}},
      {"quit", {"quit 0"}},
      {"status", {}},
      {"Show", {}},
  };
  for (const auto& c : cases) {
    // Every case gets a new desktop, so its calls start empty. The menu is shared, and the check
    // after the loop shows that none of these choices changed a text.
    RecordingDesktop desktop;
    handle_tray_menu_event(state, desktop, menu, c.id);
    EXPECT_EQ(desktop.calls, c.calls) << c.id;
  }
  EXPECT_TRUE(menu.texts.empty());
}

TEST(TrayActionsTest, PauseTogglesTheFlagAndTextAndCancelsNothing) {
  NativeState state;
  RecordingMenu menu;
  RecordingDesktop desktop;
  // Registered as a running job, so that pausing has something it could cancel. At the end the
  // signal must be unfired and still in the map.
  auto signal = std::make_shared<CancelSignal>();
  (*state.cancellers.lock())["job"] = signal;
  handle_tray_menu_event(state, desktop, menu, "pause");
  EXPECT_TRUE(state.paused.load());
  EXPECT_EQ(menu.texts["pause"], "Resume remote execution");
  // The same choice again goes back, so the flag and the text must change together both ways.
  handle_tray_menu_event(state, desktop, menu, "pause");
  EXPECT_FALSE(state.paused.load());
  EXPECT_EQ(menu.texts["pause"], "Pause remote execution");
  EXPECT_FALSE(signal->fired());
  EXPECT_EQ(state.cancellers.lock()->size(), 1u);
}

TEST(TrayActionsTest, CancelCurrentTaskCancelsExactlyOneRunningJob) {
  Guarded<CancellerMap> cancellers;
  cancel_current_task(cancellers);  // nothing running: nothing happens
  auto first = std::make_shared<CancelSignal>();
  auto second = std::make_shared<CancelSignal>();
  (*cancellers.lock())["a"] = first;
  (*cancellers.lock())["b"] = second;
  cancel_current_task(cancellers);
  // fired() counts as 0 or 1, so a sum of 1 means exactly one was cancelled without fixing which.
  // Its entry also leaves the map, taking it from two to one.
  EXPECT_EQ(first->fired() + second->fired(), 1);
  EXPECT_EQ(cancellers.lock()->size(), 1u);
}

TEST(TrayActionsTest, ARefreshSetsEveryTextAndTheCancelState) {
  RecordingMenu menu;
  TrayFacts facts = all_ready();
  // One running job makes the expected cancel state true.
  facts.active_jobs = 1;
  apply_tray_refresh(menu, tray_refresh_for(facts));
  EXPECT_EQ(menu.texts.size(), 9u);
  EXPECT_EQ(menu.texts["task_status"], "Tasks: 1 running");
  // Comparing the whole map shows that the refresh sets the enabled state of "cancel" and of no
  // other entry.
  EXPECT_EQ(menu.states, (std::map<std::string, bool>{{"cancel", true}}));
}

}  // namespace
}  // namespace halvorine
