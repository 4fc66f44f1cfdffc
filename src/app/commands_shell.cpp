/*
 * Command handlers that report the update status, install an update and probe the runtime, each
 * answering with text for the page.
 */
#include "app/command_handlers.h"
#include "app/command_results.h"
#include "app/runtime_status.h"
#include "app/update_run.h"
#include "data/settings_record.h"

namespace halvorine {

Result<std::string> get_update_status_command(Application& app, const CommandArguments& /*args*/) {
  return json::write_compact(current_update_status(app.state));
}

Result<std::string> check_and_install_update_command(Application& app,
                                                     const CommandArguments& /*args*/) {
  return record_result(install_available_update(app.state, app.updater));
}

// The provider and addresses come from the command's own argument, not the settings store, so the
// answer may describe settings not saved yet.
Result<std::string> runtime_status_command(Application& app, const CommandArguments& args) {
  const auto settings = args.get<AppSettings>("settings");
  return record_result(runtime_status(settings, app.state.paused, app.state.checked_programs));
}

}  // namespace halvorine
