#include "relay/watch_post.h"

#include "data/relay_request.h"
#include "relay/sealing.h"

namespace halvorine::relay {

Result<long> post_watch_reply(platform::HttpClient& client, const RelayLink& link,
                              const LinkedWatch& watch, const std::string& envelope_id,
                              const json::Json& reply) {
  auto sealed = seal_with_secret(watch.sharedSecret, reply);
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

bool relay_accepted(long status) {
  return (status >= 200 && status < 300) || status == 409;
}

}  // namespace halvorine::relay
