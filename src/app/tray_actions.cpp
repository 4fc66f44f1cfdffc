/*
 * Carries out tray menu choices and writes refreshed texts into the menu. Window, pause and quit
 * choices act on the calling thread, while cancelling goes to a detached task that works on the
 * canceller map.
 */
#include "app/tray_actions.h"

#include <optional>
#include <string>

#include "app/tray_status_texts.h"
#include "common/task.h"

namespace halvorine {

void handle_tray_menu_event(NativeState& state, platform::Desktop& desktop,
                            platform::TrayMenu& menu, std::string_view id) {
  if (id == "show") {
    desktop.show_main_window();
  } else if (id == "devices" || id == "activity" || id == "settings") {
    desktop.show_main_window();
    desktop.navigate_main_window(id);
  } else if (id == "pause") {
    // Two plain steps, as for every writer of the flag: the last write wins.
    const bool paused = !state.paused.load(std::memory_order_relaxed);
    state.paused.store(paused, std::memory_order_relaxed);
    // The label changes at once instead of waiting for the next refresh.
    menu.set_text("pause", pause_item_text(paused));
  } else if (id == "cancel") {
    spawn_detached([&cancellers = state.cancellers] { cancel_current_task(cancellers); });
  } else if (id == "quit") {
    desktop.quit(0);
  }
}

void cancel_current_task(Guarded<CancellerMap>& cancellers) {
  std::optional<std::string> chosen;
  {
    const auto map = cancellers.lock();
    if (!map->empty()) {
      chosen = map->begin()->first;
    }
  }
  if (!chosen) {
    return;
  }
  // The lock was released after choosing, so the entry may have gone meanwhile. The key is looked
  // up again, and if it is missing nothing is cancelled.
  const auto map = cancellers.lock();
  const auto entry = map->find(*chosen);
  if (entry != map->end()) {
    // Copied out first, because the erase invalidates entry. The lock is still held when fire()
    // runs.
    const CancelSender sender = entry->second;
    map->erase(entry);
    sender->fire();
  }
}

void apply_tray_refresh(platform::TrayMenu& menu, const TrayRefresh& refresh) {
  for (const auto& [id, text] : refresh.texts) {
    menu.set_text(id, text);
  }
  menu.set_enabled("cancel", refresh.cancel_enabled);
}

}  // namespace halvorine
