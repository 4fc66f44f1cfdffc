#pragma once

#include <optional>
#include <string>

#include "common/result.h"
#include "data/local_data.h"

namespace halvorine {

inline constexpr const char* kPebbleChatTitle = "Pebble chat";

// Records one exchange of a watch (what it asked and what it was told) in that watch's
// "Pebble chat" conversation, creating it when needed. Blank texts add no message, but the
// conversation is still touched and the store written.
Status append_pebble_exchange(LocalData& data, const std::string& device_id,
                              const std::string& user_text, const std::string& reply_text,
                              const std::string& origin, const std::optional<std::string>& job_id,
                              const std::string& status);

}  // namespace halvorine
