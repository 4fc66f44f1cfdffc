/*
 * Seals a reply and posts it to the relay as an envelope for one watch. The overload without a key
 * sets one up from the watch's stored secret and hands on to the other. An error means that no
 * status came back; any status counts as a result, so the caller has to ask relay_accepted whether
 * the envelope was taken.
 */
#include "relay/watch_post.h"

#include "data/relay_request.h"

namespace halvorine::relay {

Result<long> post_watch_reply(platform::HttpClient& client, const RelayLink& link,
                              const LinkedWatch& watch, const std::string& envelope_id,
                              const json::Json& reply) {
  auto key = SealingKey::from_secret(watch.sharedSecret);
  if (!key) {
    return fail(std::move(key.error()));
  }
  return post_watch_reply(client, link, watch, *key, envelope_id, reply);
}

Result<long> post_watch_reply(platform::HttpClient& client, const RelayLink& link,
                              const LinkedWatch& watch, SealingKey& key,
                              const std::string& envelope_id, const json::Json& reply) {
  auto sealed = key.seal(reply);
  if (!sealed) {
    return fail(std::move(sealed.error()));
  }
  const json::Json envelope = {
      {"ciphertext", std::move(sealed->ciphertext)},
      {"envelope_id", envelope_id},
      {"nonce", std::move(sealed->nonce)},
      {"recipient_id", watch.deviceId},
  };
  auto response = send_relay_request(client, link, "POST", "/v1/envelopes", json::dump(envelope));
  if (!response) {
    return fail(std::move(response.error()));
  }
  return response->status;
}

// 409 passes because a reply sent again keeps its envelope id; 204 passes too, while 302 and 500
// do not.
bool relay_accepted(long status) {
  return (status >= 200 && status < 300) || status == 409;
}

}  // namespace halvorine::relay
