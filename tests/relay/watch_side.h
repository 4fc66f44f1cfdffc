#pragma once

// What a linked watch sees of the Mac's posts, opened with the independent Python helper, and
// the pieces the relay tests set up around it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/json.h"
#include "data/relay_link.h"
#include "support/fake_relay.h"
#include "support/watch_crypto.h"

namespace halvorine::test_support {

// A valid 32-byte shared key in its stored form.
inline std::string watch_secret(std::uint8_t seed) {
  Bytes key(32);
  for (std::size_t index = 0; index < key.size(); ++index) {
    key[index] = static_cast<std::uint8_t>(seed + index * 13);
  }
  return base64::encode_url_safe(key);
}

inline RelayLink link_to(const std::string& relay_url, std::vector<LinkedWatch> watches) {
  RelayLink link;
  link.relayUrl = relay_url;
  link.deviceId = "mac-1";
  link.deviceToken = "token-1";
  link.routeId = "route-1";
  link.accountBound = true;
  link.watches = std::move(watches);
  return link;
}

// The requests of one method and path, in arrival order.
inline std::vector<RecordedRequest> requests_to(const FakeRelay& relay, const std::string& method,
                                                const std::string& path) {
  std::vector<RecordedRequest> matching;
  for (auto& request : relay.requests()) {
    if (request.method == method && request.path == path) {
      matching.push_back(std::move(request));
    }
  }
  return matching;
}

// The posted envelope body and the value inside it as the watch with `secret` opens it.
struct OpenedEnvelope {
  json::Json envelope;
  json::Json value;
};

inline OpenedEnvelope open_on_watch(const std::string& secret, const RecordedRequest& post) {
  OpenedEnvelope opened;
  auto envelope = json::parse(post.body);
  if (!envelope || !envelope->is_object()) {
    ADD_FAILURE() << "posted body is no JSON object: " << post.body;
    return opened;
  }
  opened.envelope = *envelope;
  auto reply = run_watch_crypto("open", {{"shared_secret", secret},
                                         {"nonce", envelope->value("nonce", "")},
                                         {"ciphertext", envelope->value("ciphertext", "")}});
  if (!reply) {
    ADD_FAILURE() << "the watch cannot open it: " << reply.error();
    return opened;
  }
  opened.value = (*reply)["value"];
  return opened;
}

}  // namespace halvorine::test_support
