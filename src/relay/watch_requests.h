#pragma once

#include <optional>
#include <string>

#include "common/json.h"
#include "data/relay_link.h"
#include "data/settings_record.h"
#include "relay/relay_context.h"

namespace halvorine::relay {

// Performs one request from a linked watch and answers its reply (without `quickActions`). Never
// fails: every failure becomes a reply.
json::Json answer_watch_request(RelayContext& context, const LinkedWatch& watch,
                                const json::Json& request);

// Sets `quickActions` to the first five pinned actions of the saved settings.
void attach_quick_actions(const LocalData& data, json::Json& reply);

std::optional<QuickAction> approved_watch_agent_action(const AppSettings& settings,
                                                       std::string_view template_id);
std::string watch_agent_prompt(const QuickAction& action, std::string_view details);

// The request id handed to a job's follower: a non-negative integer, else 0.
std::uint64_t follower_request_id(const json::Json& request_id);

}  // namespace halvorine::relay
