/*
 * Describes the settings and the quick actions inside them, with the JSON key of each member.
 * Reading a settings file starts from AppSettings::make_default and lays the keys that are found
 * over it. A new setting therefore has to be added in step: the member, its value in make_default,
 * and its entry in the Schema, marked as defaulted if files without the key are to stay readable.
 */
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/json_record.h"

namespace halvorine {

using AgentPolicies = std::map<std::string, std::string>;

// Keep the member order: default_quick_actions fills this struct by position, so moving or
// inserting a member shifts its values.
struct QuickAction {
  std::string id;
  std::string label;
  std::string kind;
  std::string prompt;
  std::string workspace;
  // Among the default actions only the timer sets this; the others leave it at 0.
  std::uint32_t durationSeconds = 0;
  bool confirm = false;
  bool showOnPebble = false;

  bool operator==(const QuickAction&) const = default;
};

// The initialisers here cover just the flags. A plain AppSettings{} has empty strings and no quick
// actions, and save_settings_locked would refuse its empty weatherUnits, so start from
// make_default.
struct AppSettings {
  std::string relayUrl;
  std::string provider;
  std::string ollamaUrl;
  std::string ollamaModel;
  std::vector<std::string> workspaceRoots;
  bool autonomous = true;
  bool backgroundSync = true;
  bool automaticUpdates = true;
  std::string responseStyle;
  std::vector<QuickAction> quickActions;
  std::string defaultRemoteWorkspace;
  bool completionNotifications = true;
  std::string weatherCity;
  std::string weatherUnits;
  bool mirrorClockAlerts = false;
  bool macClockNotifications = true;
  AgentPolicies agentPolicies;
  bool onboardingComplete = false;

  // Every field at its default (`default` itself is a C++ keyword).
  static AppSettings make_default();

  bool operator==(const AppSettings&) const = default;
};

std::vector<QuickAction> default_quick_actions();
AgentPolicies default_agent_policies();
std::string default_response_style();
std::string default_weather_units();

}  // namespace halvorine

namespace halvorine::json {

// There is no initial() here, so a missing key leaves the member's own initial value. An action
// stored without "showOnPebble" reads as false, although the default actions have it true.
template <>
struct Schema<QuickAction> {
  static constexpr std::string_view name = "QuickAction";
  static constexpr std::array fields{
      field<&QuickAction::id>("id"),
      field<&QuickAction::label>("label"),
      field<&QuickAction::kind>("kind"),
      field<&QuickAction::prompt>("prompt"),
      field<&QuickAction::workspace>("workspace", Presence::defaulted),
      field<&QuickAction::durationSeconds>("durationSeconds", Presence::defaulted),
      field<&QuickAction::confirm>("confirm", Presence::defaulted),
      field<&QuickAction::showOnPebble>("showOnPebble", Presence::defaulted),
  };
};

template <>
struct Schema<AppSettings> {
  static constexpr std::string_view name = "AppSettings";
  // Keys that are left out take the defaults of AppSettings::make_default.
  static AppSettings initial() { return AppSettings::make_default(); }
  // The keys without Presence::defaulted must be in the file even though make_default has a value
  // for them. A file without "weatherUnits" reads as "metric", while one without "provider" is an
  // error.
  static constexpr std::array fields{
      field<&AppSettings::relayUrl>("relayUrl"),
      field<&AppSettings::provider>("provider"),
      field<&AppSettings::ollamaUrl>("ollamaUrl"),
      field<&AppSettings::ollamaModel>("ollamaModel"),
      field<&AppSettings::workspaceRoots>("workspaceRoots"),
      field<&AppSettings::autonomous>("autonomous"),
      field<&AppSettings::backgroundSync>("backgroundSync", Presence::defaulted),
      field<&AppSettings::automaticUpdates>("automaticUpdates", Presence::defaulted),
      field<&AppSettings::responseStyle>("responseStyle", Presence::defaulted),
      field<&AppSettings::quickActions>("quickActions", Presence::defaulted),
      field<&AppSettings::defaultRemoteWorkspace>("defaultRemoteWorkspace", Presence::defaulted),
      field<&AppSettings::completionNotifications>("completionNotifications",
                                                   Presence::defaulted),
      field<&AppSettings::weatherCity>("weatherCity", Presence::defaulted),
      field<&AppSettings::weatherUnits>("weatherUnits", Presence::defaulted),
      field<&AppSettings::mirrorClockAlerts>("mirrorClockAlerts", Presence::defaulted),
      field<&AppSettings::macClockNotifications>("macClockNotifications", Presence::defaulted),
      field<&AppSettings::agentPolicies>("agentPolicies", Presence::defaulted),
      field<&AppSettings::onboardingComplete>("onboardingComplete"),
  };
};

}  // namespace halvorine::json
