/*
 * Checks, stores and hands out the user's quick actions. save_quick_actions first validates the
 * list by itself, then checks workspaces and saves under the settings lock, and finally posts the
 * pinned actions to the linked watches. The workspace check has to wait for the lock because it
 * depends on the settings loaded there. A push that fails neither undoes the save nor changes the
 * result.
 */
#include "relay/quick_actions.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>

#include "common/clock.h"
#include "common/unicode.h"
#include "data/relay_link.h"
#include "data/settings_file.h"
#include "platform/http_client.h"
#include "relay/watch_post.h"

namespace halvorine::relay {
namespace {

// Both limits count Unicode scalars, not bytes: 24 two-byte letters take 48 bytes and still fit a
// label.
constexpr std::size_t kLabelLimit = 24;
constexpr std::size_t kPromptLimit = 500;
// One full day, 24 * 60 * 60, and itself still allowed.
constexpr std::uint32_t kLongestTimerSeconds = 86400;
constexpr std::array<std::string_view, 5> kKinds = {"chat", "codex", "timer", "status", "weather"};

constexpr const char* kTooManyActions = "Use at most 12 actions and pin at most 5 to Pebble";
constexpr const char* kInvalidAction = "Quick action is invalid";
constexpr const char* kInvalidTimer = "Timer action duration is invalid";
constexpr const char* kUnapprovedWorkspace =
    "Every Pebble Agent template needs an approved workspace";

bool is_known_kind(std::string_view kind) {
  return std::find(kKinds.begin(), kKinds.end(), kind) != kKinds.end();
}

// A blank label is refused, but an empty prompt passes. The kind must match exactly, so "Timer" is
// not accepted for "timer".
bool is_valid_action(const QuickAction& action) {
  return !action.id.empty() && !unicode::is_blank(action.label) &&
         unicode::count_scalars(action.label) <= kLabelLimit &&
         unicode::count_scalars(action.prompt) <= kPromptLimit && is_known_kind(action.kind);
}

// A pinned Codex template may only run in a workspace root the user approved, matched exactly.
bool has_approved_workspace(const QuickAction& action, const AppSettings& settings) {
  // The default workspace stands in only when the action names none; an action's own workspace is
  // not replaced, even if it is not approved.
  const std::string& workspace =
      action.workspace.empty() ? settings.defaultRemoteWorkspace : action.workspace;
  if (workspace.empty()) {
    return false;
  }
  const auto& roots = settings.workspaceRoots;
  return std::find(roots.begin(), roots.end(), workspace) != roots.end();
}

// The time in the ID tells a later push to the same watch from an earlier one.
std::string quick_actions_envelope_id(const LinkedWatch& watch) {
  return "quick-actions-" + watch.deviceId + "-" + std::to_string(now());
}

}  // namespace

// The counts are checked first, then the actions in order, and the first problem found decides the
// message. Workspaces are left to save_quick_actions, which has the settings.
Status validate_quick_actions(const std::vector<QuickAction>& actions) {
  const auto pinned = std::count_if(actions.begin(), actions.end(),
                                    [](const QuickAction& action) { return action.showOnPebble; });
  if (actions.size() > kMaxQuickActions ||
      static_cast<std::size_t>(pinned) > kMaxPinnedQuickActions) {
    return fail(kTooManyActions);
  }
  for (const auto& action : actions) {
    if (!is_valid_action(action)) {
      return fail(kInvalidAction);
    }
    // Only timers have their duration checked: 1 and 86400 pass, 0 and 86401 fail.
    if (action.kind == "timer" &&
        (action.durationSeconds == 0 || action.durationSeconds > kLongestTimerSeconds)) {
      return fail(kInvalidTimer);
    }
  }
  return {};
}

json::Json pinned_quick_actions_json(const std::vector<QuickAction>& actions) {
  json::Json pinned = json::Json::array();
  for (const auto& action : actions) {
    // Keeps the limit even for a list that was not validated; the earliest pinned actions win, in
    // list order.
    if (pinned.size() == kMaxPinnedQuickActions) {
      break;
    }
    if (action.showOnPebble) {
      pinned.push_back(json::to_json(action));
    }
  }
  return pinned;
}

// Has the shape of a completed reply, with requestId fixed at 0 instead of taken from a watch's
// request.
json::Json quick_actions_message(const std::vector<QuickAction>& actions) {
  return {
      {"quickActions", pinned_quick_actions_json(actions)},
      {"reply", "Your Pebble shortcuts are up to date."},
      {"requestId", 0},
      {"state", "completed"},
      {"status", "Quick actions synced"},
  };
}

void push_quick_actions(const LocalData& data, const std::vector<QuickAction>& actions) {
  const auto link = relay_link(data);
  if (!link) {
    return;
  }
  const json::Json message = quick_actions_message(actions);
  for (const auto& watch : linked_watches(*link)) {
    platform::HttpClient client;
    // Delivery is not checked: every later reply to the watch carries the pinned actions too.
    (void)post_watch_reply(client, *link, watch, quick_actions_envelope_id(watch), message);
  }
}

Result<std::vector<QuickAction>> save_quick_actions(LocalData& data,
                                                    std::vector<QuickAction> actions) {
  // Done before the lock is taken, so a malformed list is turned away without touching the
  // settings.
  if (auto valid = validate_quick_actions(actions); !valid) {
    return fail(std::move(valid.error()));
  }
  {
    // Held across the whole load-change-save so that a settings save from the interface cannot
    // be lost in between; released before the network pushes.
    std::lock_guard lock(data.settings_mutex());
    auto settings = load_settings(data);
    if (!settings) {
      return fail(std::move(settings.error()));
    }
    for (const auto& action : actions) {
      // Unpinned Codex actions are saved without this check. One unapproved pinned action rejects
      // the whole list, and nothing is stored.
      if (action.kind == "codex" && action.showOnPebble &&
          !has_approved_workspace(action, *settings)) {
        return fail(kUnapprovedWorkspace);
      }
    }
    // Copied, not moved, because the push and the return value below still need the list.
    settings->quickActions = actions;
    if (auto saved = save_settings_locked(data, std::move(*settings)); !saved) {
      return fail(std::move(saved.error()));
    }
  }
  push_quick_actions(data, actions);
  return actions;
}

}  // namespace halvorine::relay
