#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json_record.h"
#include "common/result.h"
#include "data/local_data.h"
#include "data/relay_link.h"

namespace halvorine::relay {

// How long a pairing is offered when the relay names no expiry, in seconds.
inline constexpr std::uint64_t kPairingLifetimeSeconds = 600;
inline constexpr const char* kPairingMacLabel = "Halvorine for Mac";
inline constexpr const char* kPairingWaitsForWatch = "Pairing is waiting for the watch";
inline constexpr const char* kPairingWaitsForWatchCode =
    "Pairing is waiting for the code to be entered on the watch";

// What the pairing commands hand back: the code and QR payload for the other side.
struct PairingBundle {
  std::string pairingId;
  std::string routeId;
  std::string pairingCode;
  std::string sharedSecret;  // always empty: no watch key exists yet
  std::string qrPayload;
  std::uint64_t expiresAt = 0;
  std::string macDeviceId;

  bool operator==(const PairingBundle&) const = default;
};

// Starts a pairing on the relay at `relay_url` and claims it at once; saves a link that is not
// bound to the account and waits for its watch.
Result<PairingBundle> create_pairing(LocalData& data, std::string_view relay_url);

// Claims a pairing started elsewhere; saves a bound link that waits for its watch.
Result<PairingBundle> claim_account_pairing(LocalData& data, std::string_view relay_url,
                                            std::string_view pairing_id,
                                            std::string_view pairing_code);

// Once the watch side has posted its key: agrees the shared key, clears the pending pairing and
// links the watch the relay names. A link that already has a watch comes back unchanged, without
// a request.
Result<RelayLink> finalize_pairing(LocalData& data, const RelayLink& link);

}  // namespace halvorine::relay

namespace halvorine::json {

template <>
struct Schema<relay::PairingBundle> {
  static constexpr std::string_view name = "PairingBundle";
  static constexpr std::array fields{
      field<&relay::PairingBundle::pairingId>("pairingId"),
      field<&relay::PairingBundle::routeId>("routeId"),
      field<&relay::PairingBundle::pairingCode>("pairingCode"),
      field<&relay::PairingBundle::sharedSecret>("sharedSecret"),
      field<&relay::PairingBundle::qrPayload>("qrPayload"),
      field<&relay::PairingBundle::expiresAt>("expiresAt"),
      field<&relay::PairingBundle::macDeviceId>("macDeviceId"),
  };
};

}  // namespace halvorine::json
