#pragma once

#include <chrono>
#include <set>
#include <string>

#include "agents/job_context.h"
#include "common/guarded.h"
#include "platform/notifier.h"

namespace halvorine::relay {

// The waits of the relay loop and the job follower; tests shorten them, the program never does.
struct RelayTimings {
  std::chrono::milliseconds sync_off{5000};
  std::chrono::milliseconds no_link{2500};
  std::chrono::milliseconds not_bound{3000};
  std::chrono::milliseconds pairing_pending{1200};
  std::chrono::milliseconds after_cycle{2500};
  std::chrono::milliseconds follower_look{1000};
  // The least time between two progress messages of one job, on the steady clock.
  std::chrono::milliseconds follower_progress_gap{5000};
};

// What the watch link uses of the application.
struct RelayContext {
  JobContext jobs;
  Guarded<std::set<std::string>>& notified_clocks;
  platform::Notifier* notifier;  // may be null
  RelayTimings timings;
};

}  // namespace halvorine::relay
