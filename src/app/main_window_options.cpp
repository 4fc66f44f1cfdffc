/*
 * Fills in the options the main window is opened with, including the callback that serves embedded
 * files and the one that parses a command's arguments and dispatches it with its reply.
 */
#include "app/main_window_options.h"

#include <string>

#include "app/command_dispatcher.h"
#include "common/json.h"
#include "config/capabilities.h"
#include "config/embedded_files.h"

namespace halvorine {

platform::MainWindowOptions main_window_options(Application& app, const ShellContext& shell) {
  platform::MainWindowOptions options;
  options.title = shell.configuration.product_name;
  options.data_directory = shell.data_directory;
  options.automation = shell.automation;
  // This callback and the next keep references, so shell and app must outlive the window; run()
  // holds both until the process exits.
  options.serve_page = [&shell](std::string_view path) {
    return serve_embedded_file(shell.interface_files, shell.configuration.content_security_policy,
                               path);
  };
  options.handle_command = [&app](std::string_view name, std::string_view arguments,
                                  platform::BridgeReply reply) {
    // Text that is not JSON is answered here and never reaches a handler.
    auto parsed = json::parse(arguments);
    if (!parsed) {
      reply(fail("invalid args for command " + std::string(name) + ": " + parsed.error()));
      return;
    }
    if (!dispatch_command(app, name, *parsed, reply)) {
      reply(fail("command " + std::string(name) + " not found"));
    }
  };
  options.granted_services = main_window_capability();
  options.notifier = app.notifier;
  options.on_page_loaded = shell.on_page_loaded;
  return options;
}

}  // namespace halvorine
