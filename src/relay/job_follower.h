#pragma once

#include <cstdint>
#include <string>

#include "common/json.h"
#include "data/local_data.h"
#include "relay/relay_context.h"

namespace halvorine::relay {

inline constexpr std::size_t kProgressTailLength = 220;
inline constexpr std::size_t kFinalTailLength = 280;

// Follows a job that a watch started: progress while it runs, one final message when it ends.
void notify_remote_job(RelayContext context, std::string job_id, std::string device_id,
                       std::uint64_t request_id, std::string title);

// Starts notify_remote_job as a task of its own.
void start_job_follower(RelayContext& context, const std::string& job_id,
                        const std::string& device_id, std::uint64_t request_id,
                        const std::string& title);

// Seals `value` for one linked watch and posts it; true when the relay accepted it.
bool deliver_watch_update(const LocalData& data, const std::string& device_id,
                          const std::string& envelope_id, const json::Json& value);

}  // namespace halvorine::relay
