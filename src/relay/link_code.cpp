/*
 * Links a watch to this Mac from the code the watch displays. link_pebble_code checks the code
 * locally, makes a fresh key pair, tests whether the stored credentials still work, and claims the
 * code with or without them. The private scalar and the watch key in the reply give the shared
 * secret, and the watch then joins either the reused link or a newly registered one. Saving comes
 * last, so a failure at an earlier step leaves the stored link as it was.
 */
#include "relay/link_code.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/http_status.h"
#include "common/response_json.h"
#include "common/unicode.h"
#include "common/url.h"
#include "data/relay_request.h"
#include "platform/crypto.h"
#include "platform/http_client.h"
#include "relay/reply_fields.h"
#include "relay/sealing.h"

namespace halvorine::relay {
namespace {

constexpr std::size_t kWatchLabelLimit = 64;
constexpr std::size_t kRelayErrorLimit = 300;

// Explicit ranges keep the locale out of the decision, which std::isalnum would not.
bool is_ascii_alphanumeric(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The stored link when its credentials still work at `url`; any failure only means that the Mac
// registers anew.
std::optional<RelayLink> reusable_link(LocalData& data, const std::string& url,
                                       platform::HttpClient& client) {
  auto stored = relay_link(data);
  // Credentials are tried only at the address they were stored with. The comparison is exact text,
  // and the caller has already cut trailing slashes from its side.
  if (!stored || stored->relayUrl != url) {
    return std::nullopt;
  }
  // Only the status matters here, the body is ignored. An unreachable relay and refused
  // credentials both lead to a new registration.
  auto test = send_relay_request(client, *stored, "GET", "/v1/memory");
  if (!test || !is_success_status(test->status)) {
    return std::nullopt;
  }
  return std::move(*stored);
}

// The relay's own words reach the interface, shortened to what fits a line or two.
std::string refusal_text(const json::Json& reply) {
  if (auto error = reply_text(reply, "error")) {
    return std::string(unicode::first_scalars(*error, kRelayErrorLimit));
  }
  return "That Pebble code is invalid or expired";
}

// A watch's name as the relay gives it, shortened for the keychain and the interface.
std::string watch_label(const json::Json& reply) {
  const auto label = reply_text(reply, "watch_label");
  if (!label) {
    return "Pebble";
  }
  return std::string(unicode::first_scalars(*label, kWatchLabelLimit));
}

// A new registration: the reply's credentials and nothing of the earlier link.
Result<RelayLink> registered_link(const json::Json& reply, const std::string& url,
                                  const LinkedWatch& watch) {
  const auto device_id = reply_text(reply, "device_id");
  if (!device_id) {
    return fail("Computer device ID is missing");
  }
  const auto device_token = reply_text(reply, "device_token");
  if (!device_token) {
    return fail("Computer device token is missing");
  }
  RelayLink link;
  link.relayUrl = url;
  link.deviceId = *device_id;
  link.deviceToken = *device_token;
  // Unlike the device ID and token, a missing route ID does not stop the registration; it is
  // stored as empty text.
  link.routeId = reply_text(reply, "route_id").value_or("");
  link.sharedSecret = watch.sharedSecret;
  link.watchDeviceId = watch.deviceId;
  return link;
}

// The link's watches without any earlier entry of this watch, then this watch; the single-watch
// fields follow the first entry.
void add_watch(RelayLink& link, LinkedWatch watch) {
  // Linking a known watch again moves it to the end: if the list is A, B and A is linked again, it
  // becomes B, A and the single-watch fields then describe B.
  auto watches = linked_watches(link);
  std::erase_if(watches, [&](const LinkedWatch& each) { return each.deviceId == watch.deviceId; });
  watches.push_back(std::move(watch));
  // The push above guarantees a first entry, and these two copies must come before the list is
  // moved into the link.
  link.sharedSecret = watches.front().sharedSecret;
  link.watchDeviceId = watches.front().deviceId;
  link.watches = std::move(watches);
}

}  // namespace

std::optional<std::string> normalize_link_code(std::string_view typed) {
  const std::string_view trimmed = unicode::trim(typed);
  // The size counts bytes, so an accented letter in UTF-8 takes up more than one place and also
  // fails the ASCII test. " ab12cd34 " passes and becomes "AB12CD34".
  if (trimmed.size() != kLinkCodeLength || !std::ranges::all_of(trimmed, is_ascii_alphanumeric)) {
    return std::nullopt;
  }
  std::string code(trimmed);
  std::ranges::transform(code, code.begin(), ascii_upper);
  return code;
}

Result<AccountLinkStatus> link_pebble_code(LocalData& data, std::string_view relay_url,
                                           std::string_view link_code) {
  const std::string url(trim_trailing_slashes(relay_url));
  const auto code = normalize_link_code(link_code);
  if (!code) {
    return fail(kInvalidLinkCode);
  }
  auto key_pair = platform::p256_generate();
  if (!key_pair) {
    return fail(std::move(key_pair.error()));
  }

  platform::HttpClient client;
  // Settled before the claim, because it decides both the headers sent with it and which link the
  // reply is merged into.
  auto reused = reusable_link(data, url, client);
  json::Json body = json::Json::object();
  body["link_code"] = *code;
  body["public_key"] = encode_public_key(*key_pair);
  auto claimed = client.send({
      .method = "POST",
      .url = url + "/v1/quick-link/claim",
      .headers = reused ? relay_credential_headers(*reused) : platform::HttpHeaders{},
      .json_body = json::dump(body),
  });
  if (!claimed) {
    return fail("Could not reach Halvorine Cloud: " + claimed.error());
  }
  // Decoded before the status is checked, since a refusal carries its explanation in the body. A
  // refusal whose body cannot be decoded therefore reports the decoding error.
  auto reply = decode_response_json(claimed->body);
  if (!reply) {
    return fail(std::move(reply.error()));
  }
  if (!is_success_status(claimed->status)) {
    return fail(refusal_text(*reply));
  }

  const auto watch_public_key = reply_text(*reply, "watch_public_key");
  if (!watch_public_key) {
    return fail("Pebble encryption key is missing");
  }
  auto shared_secret = agree_shared_secret(key_pair->private_scalar.view(), *watch_public_key);
  if (!shared_secret) {
    return fail(std::move(shared_secret.error()));
  }
  const auto watch_device_id = reply_text(*reply, "watch_device_id");
  if (!watch_device_id) {
    return fail("Pebble device ID is missing");
  }
  LinkedWatch watch{*watch_device_id, watch_label(*reply), std::move(*shared_secret), now()};

  RelayLink link;
  if (reused) {
    link = std::move(*reused);
  } else {
    // Takes the watch by reference, because add_watch still needs it whole further down.
    auto registered = registered_link(*reply, url, watch);
    if (!registered) {
      return fail(std::move(registered.error()));
    }
    link = std::move(*registered);
  }
  // Set for a reused link as well, so one that was saved unbound becomes bound here.
  link.accountBound = true;
  add_watch(link, std::move(watch));

  if (auto saved = save_relay_link(data, link); !saved) {
    return fail(std::move(saved.error()));
  }
  return account_link_status_value(link);
}

}  // namespace halvorine::relay
