#pragma once

#include <string_view>

#include "app/application.h"
#include "common/result.h"
#include "platform/desktop.h"

namespace halvorine {

// Main thread, during setup: shows the tray icon, titled with the product name, with its menu and
// starts the task that keeps the menu's status lines current.
Status start_tray(Application& app, platform::Desktop& desktop, std::string_view product_name);

}  // namespace halvorine
