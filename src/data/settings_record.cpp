/*
 * Supplies the starting settings, used when there is no settings file and for keys that a file
 * leaves out.
 */
#include "data/settings_record.h"

#include "config/build_settings.h"

namespace halvorine {

// Values go in by member order: in "timer-5" the two empty strings are prompt and workspace, 300
// is durationSeconds (5 × 60), and the flags are confirm and showOnPebble.
std::vector<QuickAction> default_quick_actions() {
  return {
      {"weather", "Weather now", "weather",
       "Give me current weather and next-hour precipitation.", "", 0, false, true},
      {"mac-status", "Mac status", "status", "", "", 0, false, true},
      {"timer-5", "5 minute timer", "timer", "", "", 300, false, true},
      {"summarize", "Summarize updates", "chat", "Summarize the most useful updates for me.", "",
       0, false, true},
  };
}

AgentPolicies default_agent_policies() {
  return {
      {"read", "allow"},     {"edit", "ask"},     {"terminal", "ask"},     {"network", "ask"},
      {"git", "ask"},        {"subagents", "ask"}, {"destructive", "deny"},
  };
}

std::string default_response_style() { return "balanced"; }

std::string default_weather_units() { return "metric"; }

// workspaceRoots, defaultRemoteWorkspace and weatherCity are not set here and stay empty.
AppSettings AppSettings::make_default() {
  AppSettings settings;
  settings.relayUrl = build_settings::kCloudBaseUrl;
  settings.provider = "ollama";
  settings.ollamaUrl = "http://127.0.0.1:11434";
  settings.ollamaModel = "qwen3:8b";
  settings.autonomous = true;
  settings.backgroundSync = true;
  settings.automaticUpdates = true;
  settings.responseStyle = default_response_style();
  settings.quickActions = default_quick_actions();
  settings.completionNotifications = true;
  // Must be a unit that save_settings_locked accepts, or unchanged defaults could not be saved.
  settings.weatherUnits = default_weather_units();
  settings.mirrorClockAlerts = false;
  settings.macClockNotifications = true;
  settings.agentPolicies = default_agent_policies();
  settings.onboardingComplete = false;
  return settings;
}

}  // namespace halvorine
