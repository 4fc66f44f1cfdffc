/*
 * Holds the credentials and paired watches that requests to the relay are built from, and maps
 * them to JSON. A caller loads a RelayLink with relay_link, then gives it to
 * relay_credential_headers for a request or to account_link_status_value for a view that carries
 * no secrets. The Schema specialisations at the end tie each member to its JSON key, so a member
 * added to a struct stays out of the JSON until it is listed there as well.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_record.h"
#include "common/result.h"
#include "data/local_data.h"
#include "platform/http_client.h"

namespace halvorine {

struct LinkedWatch {
  std::string deviceId;
  std::string label;
  // LinkedWatchSummary has the other three members but not this one, so hand out that type
  // wherever the secret must not go.
  std::string sharedSecret;
  std::uint64_t linkedAt = 0;

  bool operator==(const LinkedWatch&) const = default;
};

// A watch as the interface and the tray see it: without its secret.
struct LinkedWatchSummary {
  std::string deviceId;
  std::string label;
  std::uint64_t linkedAt = 0;

  bool operator==(const LinkedWatchSummary&) const = default;
};

// The Mac's standing on the cloud relay, kept as one keychain item.
struct RelayLink {
  std::string relayUrl;
  std::string deviceId;
  std::string deviceToken;
  std::string routeId;
  std::string sharedSecret;
  // These three may be absent, both here and in the stored JSON, so test each before using it.
  std::optional<std::string> pairingId;
  std::optional<std::string> pairingPrivateKey;
  std::optional<std::string> watchDeviceId;
  std::vector<LinkedWatch> watches;
  bool accountBound = false;

  bool operator==(const RelayLink&) const = default;
};

// Carries summaries rather than LinkedWatch records, so that no sharedSecret can end up in the
// JSON made from it.
struct AccountLinkStatus {
  bool accountReady = false;
  std::uint64_t watchCount = 0;
  std::vector<LinkedWatchSummary> watches;

  bool operator==(const AccountLinkStatus&) const = default;
};

inline constexpr const char* kNoRelayLink = "No paired relay link";

// Test the result before use: save_settings_locked takes a failure as having no relay to push
// preferences to, and still succeeds.
Result<RelayLink> relay_link(const LocalData& data);
Status save_relay_link(const LocalData& data, const RelayLink& link);
std::vector<LinkedWatch> linked_watches(const RelayLink& link);
// Having no link is a valid input here, not an error, which is why the parameter is an optional.
AccountLinkStatus account_link_status_value(const std::optional<RelayLink>& link);
AccountLinkStatus account_link_status(const LocalData& data);

// `Authorization: Bearer <deviceToken>` and `X-Halvorine-Device: <deviceId>`.
platform::HttpHeaders relay_credential_headers(const RelayLink& link);

}  // namespace halvorine

namespace halvorine::json {

template <>
struct Schema<LinkedWatch> {
  static constexpr std::string_view name = "LinkedWatch";
  static constexpr std::array fields{
      field<&LinkedWatch::deviceId>("deviceId"),
      field<&LinkedWatch::label>("label"),
      field<&LinkedWatch::sharedSecret>("sharedSecret"),
      field<&LinkedWatch::linkedAt>("linkedAt"),
  };
};

template <>
struct Schema<LinkedWatchSummary> {
  static constexpr std::string_view name = "LinkedWatchSummary";
  static constexpr std::array fields{
      field<&LinkedWatchSummary::deviceId>("deviceId"),
      field<&LinkedWatchSummary::label>("label"),
      field<&LinkedWatchSummary::linkedAt>("linkedAt"),
  };
};

// The first five keys must be present for a record to be read. The last five may be missing:
// without "watches" the list is empty, and without "accountBound" the flag is false.
template <>
struct Schema<RelayLink> {
  static constexpr std::string_view name = "RelayLink";
  static constexpr std::array fields{
      field<&RelayLink::relayUrl>("relayUrl"),
      field<&RelayLink::deviceId>("deviceId"),
      field<&RelayLink::deviceToken>("deviceToken"),
      field<&RelayLink::routeId>("routeId"),
      field<&RelayLink::sharedSecret>("sharedSecret"),
      field<&RelayLink::pairingId>("pairingId", Presence::defaulted),
      field<&RelayLink::pairingPrivateKey>("pairingPrivateKey", Presence::defaulted),
      field<&RelayLink::watchDeviceId>("watchDeviceId", Presence::defaulted),
      field<&RelayLink::watches>("watches", Presence::defaulted),
      field<&RelayLink::accountBound>("accountBound", Presence::defaulted),
  };
};

template <>
struct Schema<AccountLinkStatus> {
  static constexpr std::string_view name = "AccountLinkStatus";
  static constexpr std::array fields{
      field<&AccountLinkStatus::accountReady>("accountReady"),
      field<&AccountLinkStatus::watchCount>("watchCount"),
      field<&AccountLinkStatus::watches>("watches"),
  };
};

}  // namespace halvorine::json
