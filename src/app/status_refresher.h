#pragma once

#include <chrono>
#include <functional>
#include <stop_token>

#include "app/application.h"
#include "app/status_probes.h"
#include "app/tray_status_texts.h"

namespace halvorine {

struct RefresherTimings {
  std::chrono::milliseconds after_refresh = std::chrono::seconds(10);
  std::chrono::milliseconds probe_timeout = kProbeTimeout;
};

// One refresh's facts: settings (defaults on any error), the relay link, the health and model
// probes with fresh clients, the Codex lookup, the active jobs, the update status, the flag.
TrayFacts gather_tray_facts(Application& app, std::chrono::milliseconds probe_timeout);

// Refreshes at once, then again each `after_refresh` after the previous refresh ended, handing
// every result to `publish` (which carries it to the menu). Runs until `stop` is requested.
void tray_status_loop(Application& app, std::function<void(TrayRefresh)> publish,
                      RefresherTimings timings = {}, std::stop_token stop = {});

}  // namespace halvorine
