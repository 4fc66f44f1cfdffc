#pragma once

#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "data/local_data.h"
#include "data/settings_record.h"

namespace halvorine::relay {

inline constexpr std::size_t kMaxQuickActions = 12;
inline constexpr std::size_t kMaxPinnedQuickActions = 5;

// Checks the list against the fixed limits; the first failure gives its text.
Status validate_quick_actions(const std::vector<QuickAction>& actions);

// The actions shown on the watch: the first five with showOnPebble set, in list order, each an
// object with its eight keys sorted.
json::Json pinned_quick_actions_json(const std::vector<QuickAction>& actions);

// The reply that tells every watch its new shortcuts.
json::Json quick_actions_message(const std::vector<QuickAction>& actions);

// Sends the pinned actions, sealed, to every linked watch, one request at a time. Nothing is
// retried and no outcome is kept: without a link nothing is sent, and a watch whose key cannot
// seal or whose request fails is skipped.
void push_quick_actions(const LocalData& data, const std::vector<QuickAction>& actions);

// The save_quick_actions command: checks the list, stores it in the settings file and pushes the
// pinned actions to the watches. Answers the list as given.
Result<std::vector<QuickAction>> save_quick_actions(LocalData& data,
                                                    std::vector<QuickAction> actions);

}  // namespace halvorine::relay
