/*
 * Registers this Mac with the relay through a pairing and completes that pairing once a watch key
 * turns up. create_pairing starts a pairing and claims it itself, while claim_account_pairing
 * claims one whose ID and code it is given; both save a link that holds the pairing ID and the
 * private key. finalize_pairing later takes those two from the link, asks the relay for the watch
 * key, derives the shared secret and drops the pending fields. While the watch key is missing it
 * saves nothing, so it can be called again.
 */
#include "relay/pairing.h"

#include <optional>
#include <utility>

#include "common/clock.h"
#include "common/http_status.h"
#include "common/percent_encoding.h"
#include "common/response_json.h"
#include "common/url.h"
#include "data/relay_request.h"
#include "platform/crypto.h"
#include "platform/http_client.h"
#include "relay/reply_fields.h"
#include "relay/sealing.h"

namespace halvorine::relay {
namespace {

constexpr const char* kPairingPath = "/pair";

// Serves the start and claim requests, which are sent before the Mac has received the device token
// for this pairing.
Result<platform::HttpResponse> post_without_credentials(platform::HttpClient& client,
                                                        std::string url, const json::Json& body) {
  return client.send({
      .method = "POST",
      .url = std::move(url),
      .headers = {},
      .json_body = json::dump(body),
  });
}

// Only the public half of the key pair goes to the relay; the callers keep the private half in the
// link.
json::Json claim_body(std::string_view pairing_code, std::string_view pairing_id,
                      const platform::P256KeyPair& key_pair) {
  json::Json body = json::Json::object();
  body["label"] = kPairingMacLabel;
  body["pairing_code"] = std::string(pairing_code);
  body["pairing_id"] = std::string(pairing_id);
  body["public_key"] = encode_public_key(key_pair);
  return body;
}

// The start reply's expiry when it is a whole non-negative number of seconds.
std::optional<std::uint64_t> reply_expiry(const json::Json& reply) {
  if (!reply.is_object()) {
    return std::nullopt;
  }
  const auto found = reply.find("expires_at");
  // A negative number, a fraction such as 600.5 or a quoted "600" counts as no expiry, and
  // create_pairing then falls back to its own lifetime.
  if (found == reply.end() || !found->is_number_unsigned()) {
    return std::nullopt;
  }
  return found->get<std::uint64_t>();
}

}  // namespace

Result<PairingBundle> create_pairing(LocalData& data, std::string_view relay_url) {
  const std::string url(trim_trailing_slashes(relay_url));
  platform::HttpClient client;

  auto started = post_without_credentials(client, url + "/v1/pair/start", json::Json::object());
  if (!started) {
    return fail(std::move(started.error()));
  }
  if (!is_success_status(started->status)) {
    return fail("Relay returned " + http_status_text(started->status));
  }
  auto start_reply = decode_response_json(started->body);
  if (!start_reply) {
    return fail(std::move(start_reply.error()));
  }
  // All three values are required before the claim is sent, so an incomplete start reply ends here
  // with nothing claimed and nothing saved.
  const auto pairing_id = reply_text(*start_reply, "pairing_id");
  if (!pairing_id) {
    return fail("Missing pairing ID");
  }
  const auto route_id = reply_text(*start_reply, "route_id");
  if (!route_id) {
    return fail("Missing route ID");
  }
  const auto pairing_code = reply_text(*start_reply, "pairing_code");
  if (!pairing_code) {
    return fail("Missing pairing code");
  }

  // Made afresh for this pairing. The claim sends its public half, and finalize_pairing needs the
  // matching private half to reach the same secret as the watch.
  auto key_pair = platform::p256_generate();
  if (!key_pair) {
    return fail(std::move(key_pair.error()));
  }
  auto claimed = post_without_credentials(client, url + "/v1/pair/claim",
                                          claim_body(*pairing_code, *pairing_id, *key_pair));
  if (!claimed) {
    return fail(std::move(claimed.error()));
  }
  if (!is_success_status(claimed->status)) {
    return fail("Could not register this computer: " + http_status_text(claimed->status));
  }
  auto claim_reply = decode_response_json(claimed->body);
  if (!claim_reply) {
    return fail(std::move(claim_reply.error()));
  }
  const auto device_id = reply_text(*claim_reply, "device_id");
  if (!device_id) {
    return fail("Missing computer device ID");
  }
  const auto device_token = reply_text(*claim_reply, "device_token");
  if (!device_token) {
    return fail("Missing computer device token");
  }

  RelayLink link;
  link.relayUrl = url;
  link.deviceId = *device_id;
  link.deviceToken = *device_token;
  link.routeId = *route_id;
  link.pairingId = *pairing_id;
  // Stored with the link because the watch key arrives later, when this key pair is long out of
  // scope. Without it no shared secret could be agreed.
  link.pairingPrivateKey = encode_private_scalar(*key_pair);
  // Optional at this stage: a reply that names no watch is accepted, and finalize_pairing sets the
  // field again from the status reply.
  link.watchDeviceId = reply_text(*claim_reply, "watch_device_id");
  link.accountBound = false;
  // Saved before the bundle is returned, so a code is handed out only when the link that can
  // complete its pairing has been stored.
  if (auto saved = save_relay_link(data, link); !saved) {
    return fail(std::move(saved.error()));
  }
  // The QR payload is just the relay address with the pairing path; the code travels separately in
  // pairingCode. Without an expiry from the relay, a pairing made at second 1000 is offered until
  // 1600.
  return PairingBundle{
      .pairingId = *pairing_id,
      .routeId = *route_id,
      .pairingCode = *pairing_code,
      .sharedSecret = "",
      .qrPayload = url + kPairingPath,
      .expiresAt = reply_expiry(*start_reply).value_or(now() + kPairingLifetimeSeconds),
      .macDeviceId = *device_id,
  };
}

// The ID and code go to the relay as given, with no local check. There is no start request here,
// so the route ID must come from the claim reply.
Result<PairingBundle> claim_account_pairing(LocalData& data, std::string_view relay_url,
                                            std::string_view pairing_id,
                                            std::string_view pairing_code) {
  const std::string url(trim_trailing_slashes(relay_url));
  auto key_pair = platform::p256_generate();
  if (!key_pair) {
    return fail(std::move(key_pair.error()));
  }
  platform::HttpClient client;
  auto claimed = post_without_credentials(client, url + "/v1/pair/claim",
                                          claim_body(pairing_code, pairing_id, *key_pair));
  if (!claimed) {
    return fail(std::move(claimed.error()));
  }
  // Every non-success status gives this one message, and the body is not read.
  if (!is_success_status(claimed->status)) {
    return fail("The pairing code is invalid or expired");
  }
  auto reply = decode_response_json(claimed->body);
  if (!reply) {
    return fail(std::move(reply.error()));
  }
  const auto route_id = reply_text(*reply, "route_id");
  if (!route_id) {
    return fail("Missing route ID");
  }
  const auto device_id = reply_text(*reply, "device_id");
  if (!device_id) {
    return fail("Missing device ID");
  }
  const auto device_token = reply_text(*reply, "device_token");
  if (!device_token) {
    return fail("Missing device token");
  }

  RelayLink link;
  link.relayUrl = url;
  link.deviceId = *device_id;
  link.deviceToken = *device_token;
  link.routeId = *route_id;
  link.pairingId = std::string(pairing_id);
  link.pairingPrivateKey = encode_private_scalar(*key_pair);
  link.watchDeviceId = reply_text(*reply, "watch_device_id");
  link.accountBound = true;
  if (auto saved = save_relay_link(data, link); !saved) {
    return fail(std::move(saved.error()));
  }
  // The expiry is counted from the local clock here; the claim reply is not asked for one.
  return PairingBundle{
      .pairingId = std::string(pairing_id),
      .routeId = *route_id,
      .pairingCode = std::string(pairing_code),
      .sharedSecret = "",
      .qrPayload = url + kPairingPath,
      .expiresAt = now() + kPairingLifetimeSeconds,
      .macDeviceId = *device_id,
  };
}

Result<RelayLink> finalize_pairing(LocalData& data, const RelayLink& link) {
  // Has to come before the pairing ID check: completing a pairing clears that ID, so a link that
  // already has its watch would otherwise be reported as still waiting.
  if (!linked_watches(link).empty()) {
    return link;
  }
  if (!link.pairingId) {
    return fail(kPairingWaitsForWatch);
  }
  if (!link.pairingPrivateKey) {
    return fail("Missing pairing key");
  }
  // Decoded before the request, so an unusable stored key fails without any network traffic.
  auto private_scalar = decode_private_scalar(*link.pairingPrivateKey);
  if (!private_scalar) {
    return fail(std::move(private_scalar.error()));
  }

  // The status code says nothing here: only a posted watch key completes the pairing.
  auto response = send_relay_request(
      link, "GET", "/v1/pair/status/" + percent_encode_path_segment(*link.pairingId));
  if (!response) {
    return fail(std::move(response.error()));
  }
  auto reply = decode_response_json(response->body);
  if (!reply) {
    return fail(std::move(reply.error()));
  }
  const auto watch_public_key = reply_text(*reply, "watch_public_key");
  // An empty key counts as not yet posted. The pending fields stay in place, so a later call can
  // still finish the pairing.
  if (!watch_public_key || watch_public_key->empty()) {
    return fail(kPairingWaitsForWatchCode);
  }
  auto shared_secret = agree_shared_secret(private_scalar->view(), *watch_public_key);
  if (!shared_secret) {
    return fail(std::move(shared_secret.error()));
  }

  // The changes go into a copy, so the caller's link stays as it was even when saving fails.
  RelayLink finished = link;
  finished.sharedSecret = *shared_secret;
  // The pairing ID and private key go in the same save that stores the secret, so the stored link
  // does not end up with the secret and a pending pairing side by side.
  finished.pairingId.reset();
  finished.pairingPrivateKey.reset();
  finished.watchDeviceId = reply_text(*reply, "watch_device_id");
  // A named watch becomes the only entry in the list. Without a name the secret is still saved,
  // but no entry is made.
  if (finished.watchDeviceId) {
    finished.watches = {LinkedWatch{*finished.watchDeviceId, "Pebble", *shared_secret, now()}};
  }
  if (auto saved = save_relay_link(data, finished); !saved) {
    return fail(std::move(saved.error()));
  }
  return finished;
}

}  // namespace halvorine::relay
