#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/update_status.h"

namespace halvorine {

// What one refresh of the tray found out.
struct TrayFacts {
  bool provider_is_ollama = false;
  bool account_ready = false;
  std::uint64_t watch_count = 0;
  bool relay_online = false;
  bool cloud_ready = false;
  bool model_ready = false;
  bool codex_found = false;
  std::uint64_t active_jobs = 0;
  UpdateStatus update;
  bool paused = false;
};

// The refreshed menu: the new text of each status line and of `pause`, in menu order, and
// whether `cancel` is enabled.
struct TrayRefresh {
  std::vector<std::pair<std::string_view, std::string>> texts;
  bool cancel_enabled = false;
};

TrayRefresh tray_refresh_for(const TrayFacts& facts);

// The `pause` item's text for the flag.
std::string pause_item_text(bool paused);

}  // namespace halvorine
