#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <stop_token>
#include <string>

#include "common/json.h"
#include "platform/http_client.h"
#include "relay/relay_context.h"

namespace halvorine::relay {

// Replies of `codex` requests that started a job, by envelope id, so that an envelope the relay
// offers again (its reply was refused) does not start the same job once more. Bounded: the
// oldest are forgotten first.
class StartedCodexReplies {
 public:
  explicit StartedCodexReplies(std::size_t capacity = 1000) : capacity_(capacity) {}

  const json::Json* find(const std::string& envelope_id) const;
  void remember(const std::string& envelope_id, json::Json reply);

 private:
  std::size_t capacity_;
  std::map<std::string, json::Json> replies_;
  std::deque<std::string> order_;
};

// One cycle of the relay loop; answers how long to wait before the next one.
std::chrono::milliseconds relay_cycle(RelayContext& context, platform::HttpClient& client,
                                      StartedCodexReplies& started);

// The loop: cycles until `stop` is requested (the program never requests it).
void relay_loop(RelayContext context, std::stop_token stop = {});

}  // namespace halvorine::relay
