#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "platform/tray.h"

namespace halvorine::platform {

// The tray icon over the desktop's StatusNotifier protocol, titled `title`, with its menu (main
// thread only); null when it cannot be built.
std::unique_ptr<TrayMenu> make_system_tray(std::string_view title,
                                           std::span<const TrayMenuEntry> entries,
                                           const TrayIcon& icon, TrayChoice on_choice);

}  // namespace halvorine::platform
