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

// Replies of `codex` requests that started a job, by sender and envelope id, so that an envelope
// the relay offers again (its reply was refused) does not start the same job once more. A reply
// is kept only until its envelope is acknowledged: an envelope id used again later, or by
// another watch, is a new request. Bounded: the oldest are forgotten first.
class StartedCodexReplies {
 public:
  struct Key {
    std::string sender_id;
    std::string envelope_id;
    auto operator<=>(const Key&) const = default;
  };

  explicit StartedCodexReplies(std::size_t capacity = 1000) : capacity_(capacity) {}

  const json::Json* find(const Key& key) const;
  void remember(const Key& key, json::Json reply);
  void forget(const Key& key);

 private:
  std::size_t capacity_;
  std::map<Key, json::Json> replies_;
  std::deque<Key> order_;
};

// One cycle of the relay loop; answers how long to wait before the next one.
std::chrono::milliseconds relay_cycle(RelayContext& context, platform::HttpClient& client,
                                      StartedCodexReplies& started);

// The loop: cycles until `stop` is requested (the program never requests it).
void relay_loop(RelayContext context, std::stop_token stop = {});

}  // namespace halvorine::relay
