#pragma once

#include <string>

#include "common/json.h"
#include "common/result.h"
#include "data/local_data.h"
#include "data/settings_record.h"

namespace halvorine {

inline constexpr const char* kSettingsFileName = "settings.json";

// The saved settings, or the defaults when there is no settings file. A damaged file is an error
// (the reader's text with line and column), never silently replaced by the defaults.
Result<AppSettings> load_settings(const LocalData& data);
// For readers that go on without them: the saved settings, or the defaults when they cannot be
// read for any reason.
AppSettings settings_or_defaults(const LocalData& data);

// Normalises and checks the settings, writes the file and, when a relay link exists, hands four
// preferences to the relay in the background.
Status save_settings(LocalData& data, AppSettings settings);
// The same, for a caller that already holds data.settings_mutex().
Status save_settings_locked(const LocalData& data, AppSettings settings);

// The body of the preferences request, keys sorted.
json::Json preferences_body(const AppSettings& settings);

// One PUT of the preferences to the relay on a detached thread; its outcome is dropped.
void push_preferences(std::string relay_url, std::string device_id, std::string device_token,
                      json::Json body);

}  // namespace halvorine
