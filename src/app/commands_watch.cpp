#include "app/command_handlers.h"

#include <vector>

#include "app/command_results.h"
#include "common/json.h"
#include "data/settings_record.h"

namespace halvorine {

Result<std::string> save_quick_actions_command(Application& /*app*/, const CommandArguments& args) {
  (void)args.get<std::vector<QuickAction>>("actions");
  return not_available("save_quick_actions");
}

Result<std::string> sync_clocks_command(Application& /*app*/, const CommandArguments& args) {
  (void)args.get<std::uint64_t>("cursor");
  return not_available("sync_clocks");
}

Result<std::string> mutate_clocks_command(Application& /*app*/, const CommandArguments& args) {
  (void)args.get<std::vector<json::Json>>("mutations");
  (void)args.get<std::uint64_t>("cursor");
  return not_available("mutate_clocks");
}

}  // namespace halvorine
