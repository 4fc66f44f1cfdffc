#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/notifier.h"
#include "platform/tray.h"
#include "platform/web_resource.h"

namespace halvorine::platform {

// The answer to one call from the page: the result as JSON text, or the error text. Callable
// from any thread, once.
using BridgeReply = std::function<void(Result<std::string>)>;

// How the main window is built and what it serves.
struct MainWindowOptions {
  std::string title;
  // WebKit's data and cache, the window state and the single-instance channel live here.
  std::filesystem::path data_directory;
  // Lets WebKitWebDriver drive the window (opens a loopback inspector port): tests only.
  bool automation = false;
  // Answers a path of the application's own origin; nothing means 404.
  std::function<std::optional<WebResource>(std::string_view path)> serve_page;
  // One of the program's commands with its JSON argument text.
  std::function<void(std::string_view command, std::string_view arguments, BridgeReply reply)>
      handle_command;
  // The framework services the page may call ("window:start_drag", ...); all others are refused.
  std::span<const std::string_view> granted_services;
  // Shows the page's notifications; may be null.
  std::shared_ptr<Notifier> notifier;
  // Runs once, when the first load of the page has finished (measurements); may be empty.
  std::function<void()> on_page_loaded;
};

// The desktop session the application runs in: its event loop, window and tray.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // Runs the event loop on the calling (main) thread. `setup` runs once on that thread as soon as
  // the loop has started; its error stops the program. Answers the exit code when the loop ends.
  virtual Result<int> run_event_loop(std::function<Status()> setup) = 0;

  // Runs `task` on the main thread soon; safe to call from any thread.
  virtual void post_to_main(std::function<void()> task) = 0;

  // Main thread only. Builds the main window, loads its page, shows and focuses it. Closing it
  // ends the event loop with exit code 0.
  virtual Status open_main_window(MainWindowOptions options) = 0;

  // Main thread only. Shows and focuses the main window (a no-op before it exists).
  virtual void show_main_window() = 0;

  // Main thread only. Dispatches `halvorine:navigate` with `view` as its detail into the page.
  virtual void navigate_main_window(std::string_view view) = 0;

  // Main thread only. Ends the event loop; `run_event_loop` then answers `exit_code`. The main
  // window's state is saved on the way out.
  virtual void quit(int exit_code) = 0;

  // Main thread only. The desktop's tray icon, titled `title`, with its menu; null when it cannot
  // be built. Without a tray host nothing fails: the menu is still published, only nobody shows
  // it.
  virtual std::unique_ptr<TrayMenu> make_tray(std::string_view title,
                                              std::span<const TrayMenuEntry> entries,
                                              const TrayIcon& icon, TrayChoice on_choice) = 0;

  // Any thread. Saves the main window's state now, before the process is replaced or ends
  // without the event loop's help; returns once it is saved or after a short wait for the main
  // thread.
  virtual void save_main_window_state() = 0;

  // Before the event loop: asks the program already running on `data_directory` to show its
  // window. False when none answers.
  virtual bool activate_running_instance(const std::filesystem::path& data_directory) = 0;
};

}  // namespace halvorine::platform
