/*
 * Command handlers that carry the settings between the page and the data store, turning each load
 * or save outcome into the command's result.
 */
#include "app/command_handlers.h"

#include "app/command_results.h"
#include "data/settings_file.h"

namespace halvorine {

Result<std::string> load_settings_command(Application& app, const CommandArguments& /*args*/) {
  return record_result(load_settings(*app.data));
}

Result<std::string> save_settings_command(Application& app, const CommandArguments& args) {
  auto settings = args.get<AppSettings>("settings");
  return null_result(save_settings(*app.data, std::move(settings)));
}

}  // namespace halvorine
