/*
 * Turns one set of tray facts into the menu's texts and the state of its cancel item.
 * tray_refresh_for builds the whole set from its argument alone, so nothing is remembered between
 * refreshes. Helpers choose the lines that need more than a simple either-or.
 */
#include "app/tray_status_texts.h"

namespace halvorine {
namespace {

std::string overall_line(const TrayFacts& facts) {
  // Paused wins over all other facts. Otherwise the cloud counts only through model_ready, so with
  // Ollama the headline can say ready while the cloud line asks for setup.
  if (facts.paused) {
    return "\u25cf Halvorine paused";
  }
  const bool ready =
      facts.account_ready && facts.relay_online && facts.model_ready && facts.codex_found;
  return ready ? "\u25cf Halvorine ready" : "\u25cf Halvorine needs attention";
}

std::string cloud_line(const TrayFacts& facts) {
  if (facts.cloud_ready) {
    return "Cloud AI: ready";
  }
  // An online relay without a ready cloud points to setup; without the relay the cloud's own state
  // cannot be told.
  return facts.relay_online ? "Cloud AI: setup required" : "Cloud: offline";
}

std::string update_line(const UpdateStatus& update) {
  if (update.state == "failed") {
    return "Updates: check failed";
  }
  if (update.state == "checking") {
    return "Updates: checking\u2026";
  }
  if (update.state == "deferred") {
    return "Update: waiting for tasks";
  }
  if (update.state == "restarting") {
    return "Update: restarting\u2026";
  }
  if (update.state == "downloading") {
    return update.version ? "Update " + *update.version + ": downloading\u2026"
                          : "Update: downloading\u2026";
  }
  // Any state not named above ends here, so a new one shows as automatic until it gets its own
  // branch.
  return "Updates: automatic";
}

}  // namespace

// Shared with handle_tray_menu_event, so a click and a refresh write the same label. The text
// names what the next click does, not the current state.
std::string pause_item_text(bool paused) {
  return paused ? "Resume remote execution" : "Pause remote execution";
}

TrayRefresh tray_refresh_for(const TrayFacts& facts) {
  const std::string model_label = facts.provider_is_ollama ? "Ollama" : "Cloud AI";
  return TrayRefresh{
      .texts =
          {
              {"status", overall_line(facts)},
              {"account_status",
               facts.account_ready ? "Account: connected" : "Account: setup required"},
              {"pebble_status", "Pebbles: " + std::to_string(facts.watch_count) + " linked"},
              {"cloud_status", cloud_line(facts)},
              {"model_status", model_label + ": " + (facts.model_ready ? "ready" : "unavailable")},
              {"codex_status", facts.codex_found ? "Codex: ready" : "Codex: not installed"},
              {"task_status", "Tasks: " + std::to_string(facts.active_jobs) + " running"},
              {"update_status", update_line(facts.update)},
              {"pause", pause_item_text(facts.paused)},
          },
      .cancel_enabled = facts.active_jobs > 0,
  };
}

}  // namespace halvorine
