/*
 * Keeps the relay pairing as one JSON item in the secret store and derives the watch list, the
 * status and the request headers from it. The status copies only each watch's id, label and link
 * time, so shared secrets stay out of it.
 */
#include "data/relay_link.h"

#include "common/unicode.h"

namespace halvorine {

Result<RelayLink> relay_link(const LocalData& data) {
  auto secret = data.secrets().read(kRelayLinkAccount);
  if (!secret) {
    // A locked or unreachable keychain is not "unpaired": say what stands in the way.
    return fail(secret.error());
  }
  // A missing item and invalid text both count as no link; valid text that does not parse gives
  // the reader's own error.
  if (!*secret || !unicode::is_valid(**secret)) {
    return fail(kNoRelayLink);
  }
  return json::read_text<RelayLink>(**secret);
}

Status save_relay_link(const LocalData& data, const RelayLink& link) {
  return data.secrets().write(kRelayLinkAccount, json::write_compact(link));
}

std::vector<LinkedWatch> linked_watches(const RelayLink& link) {
  if (!link.watches.empty()) {
    return link.watches;
  }
  // With an empty list, the link's own secret and watch id stand for one watch, with 0 as its link
  // time.
  if (!link.sharedSecret.empty() && link.watchDeviceId) {
    return {LinkedWatch{*link.watchDeviceId, "Pebble", link.sharedSecret, 0}};
  }
  return {};
}

AccountLinkStatus account_link_status_value(const std::optional<RelayLink>& link) {
  AccountLinkStatus status;
  if (!link) {
    return status;
  }
  const auto watches = linked_watches(*link);
  status.accountReady = link->accountBound && !link->deviceId.empty() &&
                        !link->deviceToken.empty() && !watches.empty();
  status.watchCount = watches.size();
  for (const auto& watch : watches) {
    status.watches.push_back({watch.deviceId, watch.label, watch.linkedAt});
  }
  return status;
}

AccountLinkStatus account_link_status(const LocalData& data) {
  auto link = relay_link(data);
  // Any failed read, a locked keychain included, gives the same default status as having no link.
  return account_link_status_value(link ? std::optional<RelayLink>(*link) : std::nullopt);
}

platform::HttpHeaders relay_credential_headers(const RelayLink& link) {
  return {{"Authorization", "Bearer " + link.deviceToken}, {"X-Halvorine-Device", link.deviceId}};
}

}  // namespace halvorine
