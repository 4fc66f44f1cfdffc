/*
 * Supplies the fixed parts of the tray: the menu's entries and the icon's pixels. The ids in the
 * table tie it to other code: handle_tray_menu_event picks an action by id and tray_refresh_for
 * names the texts to replace by id, so an id must change in all these places together. Both icons
 * come from one drawing routine and differ only in colour.
 */
#include "app/tray_menu.h"

#include <array>

namespace halvorine {
namespace {

using platform::TrayMenuEntry;

constexpr TrayMenuEntry item(std::string_view id, std::string_view text, bool enabled) {
  return {.id = id, .text = text, .enabled = enabled, .separator = false};
}

constexpr TrayMenuEntry kSeparator{.id = {}, .text = {}, .enabled = false, .separator = true};

// Lines that only show a state are disabled, so they cannot be chosen; their texts stand until the
// first refresh arrives.
constexpr std::array kEntries{
    item("status", "Halvorine is checking\u2026", false),
    item("account_status", "Account: checking\u2026", false),
    item("pebble_status", "Pebbles: checking\u2026", false),
    item("cloud_status", "Cloud: checking\u2026", false),
    item("model_status", "Ollama: checking\u2026", false),
    item("codex_status", "Codex: checking\u2026", false),
    item("task_status", "Tasks: none running", false),
    item("update_status", "Updates: checking\u2026", false),
    kSeparator,
    item("show", "Open Chat", true),
    item("devices", "Devices & Account\u2026", true),
    item("activity", "Activity\u2026", true),
    item("settings", "Settings\u2026", true),
    kSeparator,
    item("pause", "Pause remote execution", true),
    item("cancel", "Cancel current task", true),
    kSeparator,
    item("quit", "Quit Halvorine", true),
};

constexpr int kIconSize = 18;
// A cool grey of the brand's palette: legible on light and on dark panels.
constexpr std::array<std::uint8_t, 3> kPanelColour{0x88, 0xa4, 0xaf};

platform::TrayIcon ring_icon(std::array<std::uint8_t, 3> colour) {
  platform::TrayIcon icon{.width = kIconSize, .height = kIconSize, .rgba = {}};
  icon.rgba.reserve(kIconSize * kIconSize * 4);
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      // Pixel indexes run from 0 to 17, so 8.5 is the middle; another kIconSize needs a new centre
      // and new limits below.
      const float dx = static_cast<float>(x) - 8.5F;
      const float dy = static_cast<float>(y) - 8.5F;
      const float d = dx * dx + dy * dy;
      // d is a squared distance, which spares a square root. In row 8, x = 8 gives 0.5 (dot), x =
      // 4 gives 20.5 (gap), x = 1 gives 56.5 (ring) and x = 0 gives 72.5 (outside).
      const bool opaque = (d >= 30.0F && d <= 70.0F) || d <= 6.0F;
      icon.rgba.insert(icon.rgba.end(),
                       {colour[0], colour[1], colour[2], std::uint8_t(opaque ? 255 : 0)});
    }
  }
  return icon;
}

}  // namespace

std::span<const platform::TrayMenuEntry> tray_menu_entries() {
  // The table has static storage, so the span stays valid for the whole run.
  return kEntries;
}

platform::TrayIcon tray_template_icon() {
  return ring_icon({0, 0, 0});
}

platform::TrayIcon tray_panel_icon() {
  return ring_icon(kPanelColour);
}

}  // namespace halvorine
