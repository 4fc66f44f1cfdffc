// The real program's tray menu, read and clicked over D-Bus (com.canonical.dbusmenu), no tray host
// needed. Runs under a display and a session bus: scripts/test.sh starts it through xvfb-run and
// scripts/with-test-session.sh.

#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "common/json_record.h"
#include "config/build_settings.h"
#include "data/settings_record.h"
#include "platform/glib_handles.h"
#include "support/fake_ollama.h"
#include "support/fake_relay.h"
#include "support/temp_dir.h"

// POSIX leaves this declaration to the program.
extern char** environ;

namespace halvorine {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The program exports two objects on one connection: the menu at this path, and the tray item with
// its text properties at kItemPath.
constexpr const char* kMenuPath = "/org/ayatana/NotificationItem/halvorine/Menu";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kItemPath = "/org/ayatana/NotificationItem/halvorine";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct MenuItem {
  // The menu's own number for the item, which click() sends; it is not the position in the list.
  std::int32_t id = 0;
  std::string label;  // empty for a separator
  // The protocol leaves out properties that have their default value, so a missing "enabled" means
  // true.
  bool enabled = true;
};

// The program as a child process with its own data folders.
class ProgramProcess {
 public:
  ProgramProcess(const fs::path& home) {
    std::vector<std::string> strings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      // Both variables are dropped here and added again below, so the child sees each of them
      // once, with the test's value.
      if (!text.starts_with("XDG_DATA_HOME=") && !text.starts_with("HOME=")) {
        strings.push_back(text);
      }
    }
    strings.push_back("HOME=" + home.string());
    strings.push_back("XDG_DATA_HOME=" + (home / "data").string());
    // Names a file that does not exist in the fresh home, so the menu reads "Codex: not installed"
    // even on a machine that has it.
    strings.push_back("HALVORINE_CODEX_BINARY=" + (home / "no-codex").string());
    std::vector<char*> envp;
    for (auto& text : strings) {
      // These pointers lead into `strings`, which must not change from here until the program has
      // been spawned.
      envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    std::string program = HALVORINE_PROGRAM_PATH;
    char* argv[] = {program.data(), nullptr};
    // posix_spawn returns an error number rather than -1. A `pid_` of -1 then tells the destructor
    // that there is no child.
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
      pid_ = -1;
    }
  }
  ~ProgramProcess() {
    if (pid_ > 0) {
      // Reached when the program has not been seen to exit, as after a failed assertion. Waiting
      // for it clears the process entry and makes sure it is gone before the fixture removes its
      // home folder.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  // The exit status once the program ended within `timeout`; std::nullopt otherwise.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // WNOHANG returns 0 while the program runs. Once the exit is collected, the number may be
      // given to another process, so `pid_` is cleared to keep the destructor from killing that
      // one.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // An end by signal gives -1, which no exit status can equal, as those run from 0 to 255.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
};

// Talks to the running program as a tray host would. A test writes the settings, starts the
// program and stores the name from find_menu_owner() in `owner`; layout(), item_property() and
// click() all address that name.
class TrayDbusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus_) {
      GTEST_SKIP() << "no session bus";
    }
  }

  void write_settings(const std::string& relay_url, const std::string& ollama_url) {
    auto settings = AppSettings::make_default();
    settings.relayUrl = relay_url;
    settings.ollamaUrl = ollama_url;
    settings.provider = "ollama";
    // Lies under the XDG_DATA_HOME that ProgramProcess gives the child, so both must be built from
    // the same `home`.
    const fs::path folder = home.path() / "data" / build_settings::kIdentifier;
    fs::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // program is started.
    std::ofstream(folder / "settings.json") << json::write_compact(settings);
  }

  VariantPtr call(const std::string& name, const char* method, GVariant* arguments) {
    // An error or the 2-second limit gives a null pointer and no reason; callers take that as no
    // answer.
    return VariantPtr(g_dbus_connection_call_sync(bus_.get(), name.c_str(), kMenuPath,
                                                  kMenuInterface, method, arguments, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
  }

  // The bus name that serves the menu, once the program has published it.
  std::optional<std::string> find_menu_owner(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The limit is checked between rounds only, so a connection that is slow to answer can stretch
    // the wait beyond `timeout`.
    while (std::chrono::steady_clock::now() < deadline) {
      VariantPtr names(g_dbus_connection_call_sync(
          bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "ListNames", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
      if (names) {
        VariantPtr list(g_variant_get_child_value(names.get(), 0));
        for (gsize i = 0; i < g_variant_n_children(list.get()); ++i) {
          VariantPtr entry(g_variant_get_child_value(list.get(), i));
          const std::string name = g_variant_get_string(entry.get(), nullptr);
          // Unique names start with a colon; the others are aliases of the same connections and
          // would only be asked twice. The program is recognised by answering GetLayout at the
          // menu's path, even with an empty menu.
          if (name.starts_with(":") && layout_of(name)) {
            return name;
          }
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

  std::optional<std::vector<MenuItem>> layout_of(const std::string& name) {
    // Asks from the root (0), through all levels (-1), with an empty name list, which stands for
    // all properties.
    const auto reply =
        call(name, "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!reply) {
      return std::nullopt;
    }
    // The reply holds a revision and then the root item, which in turn holds its id, properties
    // and children.
    VariantPtr root(g_variant_get_child_value(reply.get(), 1));
    VariantPtr children(g_variant_get_child_value(root.get(), 2));
    std::vector<MenuItem> items;
    for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
      VariantPtr boxed(g_variant_get_child_value(children.get(), i));
      // Children come wrapped in a variant each and have to be unwrapped before their fields can
      // be read.
      VariantPtr child(g_variant_get_variant(boxed.get()));
      VariantPtr properties(g_variant_get_child_value(child.get(), 1));
      MenuItem item;
      g_variant_get_child(child.get(), 0, "i", &item.id);
      const gchar* label = nullptr;
      // "&s" lends a pointer into `properties`, so the text is copied into the item before that is
      // released. Separators have no label and keep the empty one.
      if (g_variant_lookup(properties.get(), "label", "&s", &label)) {
        item.label = label;
      }
      // "b" writes a gboolean, which is an int, so the lookup cannot write into the bool field
      // directly.
      gboolean enabled = TRUE;
      if (g_variant_lookup(properties.get(), "enabled", "b", &enabled)) {
        item.enabled = enabled != FALSE;
      }
      items.push_back(item);
    }
    return items;
  }

  // No answer gives an empty list, so the size has to be checked before an item is picked by
  // position.
  std::vector<MenuItem> layout() { return layout_of(owner).value_or(std::vector<MenuItem>{}); }

  // A text property of the tray item, as panels read it.
  std::string item_property(const char* name) {
    VariantPtr reply(g_dbus_connection_call_sync(
        bus_.get(), owner.c_str(), kItemPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kItemInterface, name), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
        nullptr));
    if (!reply) {
      return {};
    }
    VariantPtr boxed(g_variant_get_child_value(reply.get(), 0));
    VariantPtr value(g_variant_get_variant(boxed.get()));
    // A property of another type reads as empty, just like a missing reply.
    return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)
               ? g_variant_get_string(value.get(), nullptr)
               : std::string();
  }

  // Waits until the item at `index` reads `label`; the last layout seen.
  std::vector<MenuItem> wait_for_label(std::size_t index, const std::string& label,
                                       std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto items = layout();
    while (std::chrono::steady_clock::now() < deadline &&
           (items.size() <= index || items[index].label != label)) {
      std::this_thread::sleep_for(50ms);
      items = layout();
    }
    return items;
  }

  void click(const MenuItem& item) {
    // The variant and the last number are the event's data and timestamp, both 0 here. The reply
    // is not looked at; a test sees the effect of a click in the labels.
    call(owner, "Event", g_variant_new("(isvu)", item.id, "clicked", g_variant_new_int32(0), 0u));
  }

  std::vector<std::string> labels(const std::vector<MenuItem>& items) {
    std::vector<std::string> texts;
    for (const auto& item : items) {
      texts.push_back(item.label);
    }
    return texts;
  }

  testing::TempDir home;
  platform::GObjectPtr<GDBusConnection> bus_;
  // The program's unique bus name. Empty until a test sets it, which has to happen before the menu
  // is read or clicked.
  std::string owner;
};

const std::vector<std::string> kSeparatorLabels = {"", "", ""};

TEST_F(TrayDbusTest, TheMenuShowsItsEntriesThenFollowsTheStatusAndItsChoices) {
  test_support::FakeRelay relay;
  test_support::FakeOllama ollama;
  // The first refresh waits on the health probe, so the initial texts can be read meanwhile.
  const auto gate = relay.respond_later("GET", "/v1/health", 200, R"({"cloud":"ready"})");
  ollama.set_tags_reply({.status = 200, .body = R"({"models":[]})"});
  write_settings(relay.url(), ollama.url());
  ProgramProcess program(home.path());

  const auto found = find_menu_owner(20s);
  ASSERT_TRUE(found) << "the menu was never published";
  owner = *found;
  // The positions matter below: 0 to 7 are status lines, 14 pauses and resumes, 15 cancels and 17
  // quits. The empty texts at 8, 13 and 16 are separators.
  const std::vector<std::string> initial = {"Halvorine is checking\u2026",
                                            "Account: checking\u2026",
                                            "Pebbles: checking\u2026",
                                            "Cloud: checking\u2026",
                                            "Ollama: checking\u2026",
                                            "Codex: checking\u2026",
                                            "Tasks: none running",
                                            "Updates: checking\u2026",
                                            "",
                                            "Open Chat",
                                            "Devices & Account\u2026",
                                            "Activity\u2026",
                                            "Settings\u2026",
                                            "",
                                            "Pause remote execution",
                                            "Cancel current task",
                                            "",
                                            "Quit Halvorine"};
  EXPECT_EQ(item_property("Title"), "Halvorine");
  auto items = layout();
  ASSERT_EQ(items.size(), 18u);
  // The held health probe gives up after its 3-second limit: a machine too busy to read the menu
  // within it sees the first refresh's outcome already, and only the later steps apply.
  if (items[3].label == "Cloud: checking\u2026") {
    EXPECT_EQ(labels(items), initial);
    for (std::size_t i = 0; i < 8; ++i) {
      EXPECT_FALSE(items[i].enabled) << i;
    }
    // Cancelling is enabled at first; after the refresh, with 0 tasks running, the check further
    // down expects it disabled.
    EXPECT_TRUE(items[15].enabled);
  }

  gate->release();
  // The refresh after a timed-out probe comes about 10 s later.
  items = wait_for_label(3, "Cloud AI: ready", 25s);
  // The wait also returns when its time is up, so the size is checked again before items are read
  // by position.
  ASSERT_EQ(items.size(), 18u);
  EXPECT_EQ(items[6].label, "Tasks: 0 running");
  EXPECT_EQ(items[0].label, "\u25cf Halvorine needs attention");
  EXPECT_EQ(items[1].label, "Account: setup required");
  EXPECT_EQ(items[2].label, "Pebbles: 0 linked");
  EXPECT_EQ(items[3].label, "Cloud AI: ready");
  // The list of models is empty, so a 200 reply is enough for "ready"; the 500 further down turns
  // it into "unavailable".
  EXPECT_EQ(items[4].label, "Ollama: ready");
  EXPECT_EQ(items[5].label, "Codex: not installed");
  EXPECT_FALSE(items[15].enabled);

  // Pausing twice puts the text back.
  click(items[14]);
  EXPECT_EQ(wait_for_label(14, "Resume remote execution", 5s)[14].label, "Resume remote execution");
  // Sent only after the label has changed, so the second click meets the paused state.
  click(items[14]);
  EXPECT_EQ(wait_for_label(14, "Pause remote execution", 5s)[14].label, "Pause remote execution");

  // The next refresh, about 10 s after the first ended, sees the services gone.
  relay.respond("GET", "/v1/health", 200, "not json");
  ollama.set_tags_reply({.status = 500, .body = "{}"});
  items = wait_for_label(3, "Cloud: offline", 15s);
  EXPECT_EQ(items[3].label, "Cloud: offline");
  EXPECT_EQ(items[4].label, "Ollama: unavailable");

  click(items[17]);
  // Only a normal exit with status 0 passes: an end by signal gives -1, and a program still
  // running gives no value.
  EXPECT_EQ(program.wait_for_exit(10s), 0);
}

}  // namespace
}  // namespace halvorine
