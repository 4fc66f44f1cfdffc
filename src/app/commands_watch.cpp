/*
 * Command handlers for quick actions and clocks: each takes typed values out of the arguments,
 * calls the relay code with the application's data and turns the outcome into text or an error.
 */
#include "app/command_handlers.h"

#include <vector>

#include "app/command_results.h"
#include "common/json.h"
#include "data/settings_record.h"
#include "relay/clocks.h"
#include "relay/quick_actions.h"

namespace halvorine {
namespace {

// An error passes through unchanged; only a value is dumped as text. Both clock commands end here
// because their answers are JSON values already.
Result<std::string> json_result(Result<json::Json> result) {
  if (!result) {
    return fail(std::move(result.error()));
  }
  return json::dump(*result);
}

}  // namespace

Result<std::string> save_quick_actions_command(Application& app, const CommandArguments& args) {
  auto actions = args.get<std::vector<QuickAction>>("actions");
  return record_result(relay::save_quick_actions(*app.data, std::move(actions)));
}

Result<std::string> sync_clocks_command(Application& app, const CommandArguments& args) {
  const auto cursor = args.get<std::uint64_t>("cursor");
  return json_result(relay::sync_clocks(*app.data, cursor));
}

Result<std::string> mutate_clocks_command(Application& app, const CommandArguments& args) {
  const auto mutations = args.get<std::vector<json::Json>>("mutations");
  const auto cursor = args.get<std::uint64_t>("cursor");
  return json_result(relay::mutate_clocks(*app.data, mutations, cursor));
}

}  // namespace halvorine
