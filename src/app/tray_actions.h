#pragma once

#include <string_view>

#include "agents/cancel_signal.h"
#include "app/native_state.h"
#include "app/tray_status_texts.h"
#include "common/guarded.h"
#include "platform/desktop.h"
#include "platform/tray.h"

namespace halvorine {

// What a choice in the tray menu does, by the item's id; unknown ids do nothing. Main thread.
void handle_tray_menu_event(NativeState& state, platform::Desktop& desktop,
                            platform::TrayMenu& menu, std::string_view id);

// Cancels one running job, if there is any: takes its sender out and fires it.
void cancel_current_task(Guarded<CancellerMap>& cancellers);

// Writes a refresh into the menu. Main thread.
void apply_tray_refresh(platform::TrayMenu& menu, const TrayRefresh& refresh);

}  // namespace halvorine
