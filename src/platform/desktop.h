#pragma once

#include <functional>
#include <memory>

#include "common/result.h"

namespace halvorine::platform {

// The desktop session the application runs in: its event loop, window and tray.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // Runs the event loop on the calling (main) thread. `setup` runs once on that thread as soon as
  // the loop has started; its error stops the program. Answers the exit code when the loop ends.
  virtual Result<int> run_event_loop(std::function<Status()> setup) = 0;
};

}  // namespace halvorine::platform
