#pragma once

#include <string>

#include "common/json.h"
#include "common/result.h"
#include "data/relay_link.h"
#include "platform/http_client.h"
#include "relay/sealing.h"

namespace halvorine::relay {

// Seals `reply` for one watch and posts it to the relay as an outgoing envelope
// {ciphertext, envelope_id, nonce, recipient_id}, with the Mac's credentials, to the link's
// relayUrl as stored. Answers the relay's status, or the text of a sealing or sending failure.
Result<long> post_watch_reply(platform::HttpClient& client, const RelayLink& link,
                              const LinkedWatch& watch, const std::string& envelope_id,
                              const json::Json& reply);
// The same with the watch's key already set up.
Result<long> post_watch_reply(platform::HttpClient& client, const RelayLink& link,
                              const LinkedWatch& watch, SealingKey& key,
                              const std::string& envelope_id, const json::Json& reply);

// The relay took the envelope: a success status, or 409 when it already holds one with that id.
bool relay_accepted(long status);

}  // namespace halvorine::relay
