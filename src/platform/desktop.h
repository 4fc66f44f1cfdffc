#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "common/result.h"

namespace halvorine::platform {

// The desktop session the application runs in: its event loop, window and tray.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // Runs the event loop on the calling (main) thread. `setup` runs once on that thread as soon as
  // the loop has started; its error stops the program. Answers the exit code when the loop ends.
  virtual Result<int> run_event_loop(std::function<Status()> setup) = 0;

  // Runs `task` on the main thread soon; safe to call from any thread.
  virtual void post_to_main(std::function<void()> task) = 0;

  // Main thread only. Shows and focuses the main window (a no-op before it exists).
  virtual void show_main_window() = 0;

  // Main thread only. Dispatches `halvorine:navigate` with `view` as its detail into the page.
  virtual void navigate_main_window(std::string_view view) = 0;

  // Main thread only. Ends the event loop; `run_event_loop` then answers `exit_code`.
  virtual void quit(int exit_code) = 0;
};

}  // namespace halvorine::platform
