#include "app/command_handlers.h"

#include "app/command_results.h"
#include "data/settings_record.h"

namespace halvorine {

Result<std::string> get_update_status_command(Application& /*app*/,
                                              const CommandArguments& /*args*/) {
  return not_available("get_update_status");
}

Result<std::string> check_and_install_update_command(Application& /*app*/,
                                                     const CommandArguments& /*args*/) {
  return not_available("check_and_install_update");
}

Result<std::string> runtime_status_command(Application& /*app*/, const CommandArguments& args) {
  (void)args.get<AppSettings>("settings");
  return not_available("runtime_status");
}

}  // namespace halvorine
