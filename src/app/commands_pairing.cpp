/*
 * Adapts the account link and pairing operations to the handler signature. Apart from the status,
 * each command gets the relay's URL from its caller along with any codes, and passes them on with
 * the local data.
 */
#include "app/command_handlers.h"

#include "app/command_results.h"
#include "data/relay_link.h"
#include "relay/link_code.h"
#include "relay/pairing.h"

namespace halvorine {

Result<std::string> account_link_status_command(Application& app,
                                                const CommandArguments& /*args*/) {
  // The status is a plain value without an error branch, so it is written directly.
  return json::write_compact(account_link_status(*app.data));
}

Result<std::string> link_pebble_code_command(Application& app, const CommandArguments& args) {
  // Keys are matched exactly as spelled, so "relay_url" would count as missing.
  const auto relay_url = args.get<std::string>("relayUrl");
  const auto link_code = args.get<std::string>("linkCode");
  return record_result(relay::link_pebble_code(*app.data, relay_url, link_code));
}

Result<std::string> create_pairing_command(Application& app, const CommandArguments& args) {
  const auto relay_url = args.get<std::string>("relayUrl");
  return record_result(relay::create_pairing(*app.data, relay_url));
}

Result<std::string> claim_account_pairing_command(Application& app, const CommandArguments& args) {
  const auto relay_url = args.get<std::string>("relayUrl");
  const auto pairing_id = args.get<std::string>("pairingId");
  const auto pairing_code = args.get<std::string>("pairingCode");
  return record_result(
      relay::claim_account_pairing(*app.data, relay_url, pairing_id, pairing_code));
}

}  // namespace halvorine
