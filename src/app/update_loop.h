#pragma once

#include <chrono>
#include <stop_token>

#include "app/application.h"

namespace halvorine {

struct UpdateLoopTimings {
  std::chrono::milliseconds first_cycle = std::chrono::seconds(6);
  std::chrono::milliseconds after_current = std::chrono::hours(6);
  std::chrono::milliseconds after_failure = std::chrono::minutes(30);
  std::chrono::milliseconds after_deferral = std::chrono::minutes(5);
};

// The background task that runs an update now and then, as long as automatic updates are on.
// Runs until `stop` is requested (the program never requests it).
void automatic_update_loop(Application& app, UpdateLoopTimings timings = {},
                           std::stop_token stop = {});

}  // namespace halvorine
