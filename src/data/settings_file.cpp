/*
 * Keeps the settings as one JSON file in the app data folder and passes four of them on to the
 * relay. A save normalises, checks, writes the file and only then pushes, so a save that is
 * refused or cannot be written sends nothing. The push runs apart from the save and cannot change
 * its result.
 */
#include "data/settings_file.h"

#include <sys/stat.h>

#include "common/file_io.h"
#include "common/task.h"
#include "common/temporary_name.h"
#include "common/unicode.h"
#include "data/relay_link.h"
#include "data/relay_request.h"

namespace halvorine {
namespace {

constexpr std::size_t kWeatherCityLimit = 100;

}  // namespace

Result<AppSettings> load_settings(const LocalData& data) {
  auto directory = data.app_data_path();
  if (!directory) {
    return fail(directory.error());
  }
  const auto path = *directory / kSettingsFileName;
  struct stat metadata {};
  if (::stat(path.c_str(), &metadata) != 0) {
    return AppSettings::make_default();
  }
  auto content = read_file(path);
  if (!content) {
    return fail(content.error());
  }
  return json::read_text<AppSettings>(*content);
}

AppSettings settings_or_defaults(const LocalData& data) {
  auto settings = load_settings(data);
  return settings ? std::move(*settings) : AppSettings::make_default();
}

Status save_settings(LocalData& data, AppSettings settings) {
  // Held until the return, so two saves that come through here cannot interleave.
  std::lock_guard lock(data.settings_mutex());
  return save_settings_locked(data, std::move(settings));
}

Status save_settings_locked(const LocalData& data, AppSettings settings) {
  // Needs its name: an unnamed temporary would end on this line, while this one lasts through
  // every return below, failures included.
  const LocalData::SaveUnderWay under_way(data);
  // Trimming comes before the cut so that leading blanks do not use up the limit: three spaces and
  // 120 letters become the first 100 letters.
  settings.weatherCity =
      std::string(unicode::first_scalars(unicode::trim(settings.weatherCity), kWeatherCityLimit));
  // The match is exact, so "Metric" and an empty string are refused too. This happens before the
  // file is touched, which leaves the previous settings in place.
  if (settings.weatherUnits != "metric" && settings.weatherUnits != "imperial") {
    return fail("Weather units must be metric or imperial");
  }
  auto directory = data.app_data_path();
  if (!directory) {
    return fail(directory.error());
  }
  const auto path = *directory / kSettingsFileName;
  if (!path.has_parent_path()) {
    return fail("Missing settings directory");
  }
  if (auto created = make_directories(path.parent_path()); !created) {
    return created;
  }
  auto temporary = temporary_sibling(path);
  if (auto written = replace_file(path, temporary, json::write_pretty(settings)); !written) {
    return written;
  }
  // The file is already written by now, so a missing link is no failure. The settings sent are the
  // normalised ones, the same as in the file.
  if (auto link = relay_link(data)) {
    push_preferences(link->relayUrl, link->deviceId, link->deviceToken, preferences_body(settings));
  }
  return {};
}

json::Json preferences_body(const AppSettings& settings) {
  return {
      {"mac_clock_notifications", settings.macClockNotifications},
      {"mirror_clock_alerts", settings.mirrorClockAlerts},
      {"weather_city", settings.weatherCity},
      {"weather_units", settings.weatherUnits},
  };
}

// Takes its arguments by value and moves them into the task, because the caller's link and
// settings may be gone before the thread gets to run.
void push_preferences(std::string relay_url, std::string device_id, std::string device_token,
                      json::Json body) {
  (void)spawn_detached([relay_url = std::move(relay_url), device_id = std::move(device_id),
                        device_token = std::move(device_token), body = std::move(body)] {
    // Only what the URL and the credential headers need is filled in; the link's secrets and
    // watches do not travel to the thread.
    RelayLink credentials;
    credentials.relayUrl = relay_url;
    credentials.deviceId = device_id;
    credentials.deviceToken = device_token;
    (void)send_relay_request(credentials, "PUT", "/v1/preferences", json::dump(body));
  });
}

}  // namespace halvorine
