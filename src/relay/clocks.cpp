/*
 * Carries clock items between the relay and the interface, translating key names in each
 * direction, and shows a notification for clocks whose time has come. `sync_clocks` and
 * `mutate_clocks` both go through `relay_clock_request` for the relay's parsed reply, which
 * `clock_sync_for_ui` then reshapes. `notify_due_clocks` works apart from them: it reads items
 * under the relay's own key names and uses the shared `notified_clocks` set to show each firing
 * once.
 */
#include "relay/clocks.h"

#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include "common/clock.h"
#include "data/relay_request.h"
#include "data/settings_file.h"

namespace halvorine::relay {
namespace {

using KeyPair = std::pair<std::string_view, std::string_view>;

// Relay key, interface key.
constexpr std::array<KeyPair, 16> kClockItemKeys = {{
    {"item_id", "itemId"},
    {"kind", "kind"},
    {"label", "label"},
    {"state", "state"},
    {"duration_ms", "durationMs"},
    {"accumulated_ms", "accumulatedMs"},
    {"started_at", "startedAt"},
    {"fires_at", "firesAt"},
    {"alarm_local_time", "alarmLocalTime"},
    {"repeat_days", "repeatDays"},
    {"timezone", "timezone"},
    {"laps", "laps"},
    {"origin_device_id", "originDeviceId"},
    {"revision", "revision"},
    {"updated_at", "updatedAt"},
    {"deleted_at", "deletedAt"},
}};

// Interface key, relay key.
constexpr std::array<KeyPair, 12> kClockMutationKeys = {{
    {"operationId", "operation_id"},
    {"itemId", "item_id"},
    {"action", "action"},
    {"baseRevision", "base_revision"},
    {"kind", "kind"},
    {"label", "label"},
    {"durationMs", "duration_ms"},
    {"state", "state"},
    {"firesAt", "fires_at"},
    {"alarmLocalTime", "alarm_local_time"},
    {"repeatDays", "repeat_days"},
    {"timezone", "timezone"},
}};

constexpr const char* kClockSyncUnavailable = "Clock sync is unavailable: ";
constexpr const char* kClockSyncFailed = "Clock sync failed";
// The upper number is fixed in this text, while `mutate_clocks` tests against
// `kMaxClockMutations`; the two have to change together.
constexpr const char* kMutationCount = "Submit between one and 32 clock changes";
constexpr const char* kNotificationTitle = "Halvorine";

// The value under `key`, or null when `value` is not an object or lacks it.
json::Json member(const json::Json& value, std::string_view key) {
  if (!value.is_object()) {
    return nullptr;
  }
  const auto found = value.find(key);
  return found == value.end() ? json::Json(nullptr) : *found;
}

// The result has exactly the keys of the table: one missing from `value` becomes null, and one the
// table does not list is dropped. For a clock item holding only `item_id` and an unlisted `x`,
// `itemId` is set, the other 15 keys are null and `x` is gone. A `value` that is no object gives
// nulls throughout.
template <std::size_t N>
json::Json rename_keys(const json::Json& value, const std::array<KeyPair, N>& keys) {
  json::Json renamed = json::Json::object();
  for (const auto& [from, to] : keys) {
    renamed[std::string(to)] = member(value, from);
  }
  return renamed;
}

// Lets callers loop over a missing or malformed list as an empty one. It returns a copy, so a
// range loop over the result stays valid after the `member` temporary passed in is gone.
json::Json array_or_empty(const json::Json& value) {
  return value.is_array() ? value : json::Json::array();
}

json::Json clock_conflict_for_ui(const json::Json& conflict) {
  return {
      {"item", clock_item_for_ui(member(conflict, "item"))},
      {"operationId", member(conflict, "operation_id")},
  };
}

std::string clocks_path(std::uint64_t cursor) {
  return "/v1/clocks?cursor=" + std::to_string(cursor);
}

// Now in Unix milliseconds, or none when that does not fit in 64 bits.
std::optional<std::uint64_t> now_in_milliseconds() {
  const std::uint64_t seconds = now();
  // Tested before multiplying, because an unsigned product would wrap to a small, wrong time.
  if (seconds > std::numeric_limits<std::uint64_t>::max() / 1000) {
    return std::nullopt;
  }
  return seconds * 1000;
}

// Only a running clock with a non-negative integer `fires_at` can be due, and it is due from that
// very millisecond on. A missing `now_ms` stands for a time too large for 64 bits, which is later
// than any `fires_at`, so the clock is due then too.
bool is_due(const json::Json& item, std::optional<std::uint64_t> now_ms) {
  const json::Json state = member(item, "state");
  const json::Json fires_at = member(item, "fires_at");
  if (!state.is_string() || state.get<std::string>() != "running" ||
      !fires_at.is_number_unsigned()) {
    return false;
  }
  return !now_ms || fires_at.get<std::uint64_t>() <= *now_ms;
}

// Call this only for an item that passed `is_due`, since reading a null `fires_at` as a number
// throws. The firing time is part of the key, so a clock started again with a new time is notified
// again: `tea` at 5000 gives `tea:5000`, and at 9000 a different key.
std::string notified_key(const json::Json& item) {
  const json::Json item_id = member(item, "item_id");
  const std::string id = item_id.is_string() ? item_id.get<std::string>() : std::string();
  return id + ":" + std::to_string(member(item, "fires_at").get<std::uint64_t>());
}

std::string notification_body(const json::Json& item) {
  const json::Json label = member(item, "label");
  return (label.is_string() ? label.get<std::string>() : std::string("Clock finished")) +
         " is ready";
}

// Adds the key; false when it was there already.
bool remember(Guarded<std::set<std::string>>& notified_clocks, std::string key) {
  // Testing and adding are one insert under one lock, so of two callers with the same key only one
  // gets true.
  return notified_clocks.lock()->insert(std::move(key)).second;
}

}  // namespace

json::Json clock_item_for_ui(const json::Json& item) {
  return rename_keys(item, kClockItemKeys);
}

json::Json clock_mutation_for_relay(const json::Json& change) {
  return rename_keys(change, kClockMutationKeys);
}

// The four keys are present whatever the reply holds: missing lists become empty arrays, and a
// missing cursor or server time becomes null.
json::Json clock_sync_for_ui(const json::Json& reply) {
  json::Json items = json::Json::array();
  for (const auto& item : array_or_empty(member(reply, "items"))) {
    items.push_back(clock_item_for_ui(item));
  }
  json::Json conflicts = json::Json::array();
  for (const auto& conflict : array_or_empty(member(reply, "conflicts"))) {
    conflicts.push_back(clock_conflict_for_ui(conflict));
  }
  return {
      {"conflicts", std::move(conflicts)},
      {"cursor", member(reply, "cursor")},
      {"items", std::move(items)},
      {"serverTime", member(reply, "server_time")},
  };
}

// The cursor travels in the query for a GET and in the JSON body for a POST. `mutations` is used
// for a POST only, where none at all is sent as an empty array.
Result<json::Json> relay_clock_request(const LocalData& data, ClockMethod method,
                                       std::uint64_t cursor,
                                       const std::optional<std::vector<json::Json>>& mutations) {
  auto link = relay_link(data);
  if (!link) {
    return fail(std::move(link.error()));
  }
  Result<platform::HttpResponse> response;
  if (method == ClockMethod::post) {
    json::Json changes = json::Json::array();
    if (mutations) {
      for (const auto& mutation : *mutations) {
        changes.push_back(mutation);
      }
    }
    response =
        send_relay_request(*link, "POST", "/v1/clocks/mutations",
                           json::dump({{"cursor", cursor}, {"mutations", std::move(changes)}}));
  } else {
    response = send_relay_request(*link, "GET", clocks_path(cursor));
  }
  if (!response) {
    return fail(kClockSyncUnavailable + response.error());
  }
  // Parsed before the status is looked at, because an error answer may carry its message in the
  // body. An answer that is not JSON therefore gives the parser's error, whatever its status.
  auto reply = json::parse(response->body);
  if (!reply) {
    return fail(std::move(reply.error()));
  }
  if (response->status >= 200 && response->status < 300) {
    return std::move(*reply);
  }
  const json::Json error = member(*reply, "error");
  return fail(error.is_string() ? error.get<std::string>() : std::string(kClockSyncFailed));
}

Result<json::Json> sync_clocks(const LocalData& data, std::uint64_t cursor) {
  auto reply = relay_clock_request(data, ClockMethod::get, cursor, std::nullopt);
  if (!reply) {
    return fail(std::move(reply.error()));
  }
  return clock_sync_for_ui(*reply);
}

Result<json::Json> mutate_clocks(const LocalData& data, const std::vector<json::Json>& mutations,
                                 std::uint64_t cursor) {
  // The count is tested before anything is converted or sent, so a refused batch changes nothing
  // on the relay.
  if (mutations.empty() || mutations.size() > kMaxClockMutations) {
    return fail(kMutationCount);
  }
  std::vector<json::Json> converted;
  converted.reserve(mutations.size());
  for (const auto& mutation : mutations) {
    converted.push_back(clock_mutation_for_relay(mutation));
  }
  auto reply = relay_clock_request(data, ClockMethod::post, cursor, converted);
  if (!reply) {
    return fail(std::move(reply.error()));
  }
  return clock_sync_for_ui(*reply);
}

// Returns quietly when the setting is off, the request fails or the reply is not JSON. The HTTP
// status is not looked at; a reply without an `items` array simply notifies nothing.
void notify_due_clocks(platform::HttpClient& loop_client, const RelayLink& link,
                       const LocalData& data, Guarded<std::set<std::string>>& notified_clocks,
                       platform::Notifier* notifier) {
  if (!settings_or_defaults(data).macClockNotifications) {
    return;
  }
  const auto response = send_relay_request(loop_client, link, "GET", clocks_path(0));
  if (!response) {
    return;
  }
  const auto reply = json::parse(response->body);
  if (!reply) {
    return;
  }
  // Read once, after the reply has arrived, so that all items are measured against the same
  // moment.
  const auto now_ms = now_in_milliseconds();
  for (const auto& item : array_or_empty(member(*reply, "items"))) {
    // The order matters: `is_due` first makes sure that `fires_at` can be read for the key, and it
    // keeps a clock that is not yet due out of the set, where it would block its later
    // notification.
    if (!is_due(item, now_ms) || !remember(notified_clocks, notified_key(item))) {
      continue;
    }
    // The key is already remembered here, so a firing seen without a notifier is not shown by a
    // later call that has one.
    if (notifier != nullptr) {
      notifier->show(kNotificationTitle, notification_body(item));
    }
  }
}

}  // namespace halvorine::relay
