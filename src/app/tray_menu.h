#pragma once

#include <span>

#include "platform/tray.h"

namespace halvorine {

// The 18 entries of the tray menu, in order, with their initial texts and states.
std::span<const platform::TrayMenuEntry> tray_menu_entries();

// The 18 by 18 ring with a dot in its centre: black, opaque on the mask, transparent elsewhere.
platform::TrayIcon tray_template_icon();

// The same mask in a colour that reads on light and dark panels (panel icons are drawn as they
// are, not tinted by the desktop).
platform::TrayIcon tray_panel_icon();

}  // namespace halvorine
