#include "app/command_handlers.h"

#include "app/command_results.h"
#include "data/relay_link.h"

namespace halvorine {

Result<std::string> account_link_status_command(Application& app,
                                                const CommandArguments& /*args*/) {
  return json::write_compact(account_link_status(*app.data));
}

Result<std::string> link_pebble_code_command(Application& /*app*/, const CommandArguments& args) {
  (void)args.get<std::string>("relayUrl");
  (void)args.get<std::string>("linkCode");
  return not_available("link_pebble_code");
}

Result<std::string> create_pairing_command(Application& /*app*/, const CommandArguments& args) {
  (void)args.get<std::string>("relayUrl");
  return not_available("create_pairing");
}

Result<std::string> claim_account_pairing_command(Application& /*app*/,
                                                  const CommandArguments& args) {
  (void)args.get<std::string>("relayUrl");
  (void)args.get<std::string>("pairingId");
  (void)args.get<std::string>("pairingCode");
  return not_available("claim_account_pairing");
}

}  // namespace halvorine
