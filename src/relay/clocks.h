#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/guarded.h"
#include "common/json.h"
#include "common/result.h"
#include "data/local_data.h"
#include "data/relay_link.h"
#include "platform/http_client.h"
#include "platform/notifier.h"

namespace halvorine::relay {

inline constexpr std::size_t kMaxClockMutations = 32;

// Conversions between the relay's snake_case clock records and the interface's camelCase ones.
// They never fail: values are copied whatever their type, a missing key becomes null, and a value
// that is not an object reads as all keys missing. Objects come out with their keys sorted.
json::Json clock_item_for_ui(const json::Json& item);
json::Json clock_sync_for_ui(const json::Json& reply);
json::Json clock_mutation_for_relay(const json::Json& change);

enum class ClockMethod { get, post };

// One clock request with the stored link and a client of its own: GET /v1/clocks?cursor=N, or
// POST /v1/clocks/mutations with the cursor and the (already converted) changes. Answers the
// relay's JSON reply on a success status.
Result<json::Json> relay_clock_request(const LocalData& data, ClockMethod method,
                                       std::uint64_t cursor,
                                       const std::optional<std::vector<json::Json>>& mutations);

// The sync_clocks and mutate_clocks commands: the relay's reply in its interface form.
Result<json::Json> sync_clocks(const LocalData& data, std::uint64_t cursor);
Result<json::Json> mutate_clocks(const LocalData& data, const std::vector<json::Json>& mutations,
                                 std::uint64_t cursor);

// Run by the relay loop once per cycle: when Mac clock notifications are on, shows one
// notification per running clock item whose fire time has passed, once per item and fire time
// (remembered in `notified_clocks`). Every failure is swallowed; a null notifier shows nothing.
void notify_due_clocks(platform::HttpClient& loop_client, const RelayLink& link,
                       const LocalData& data, Guarded<std::set<std::string>>& notified_clocks,
                       platform::Notifier* notifier);

}  // namespace halvorine::relay
