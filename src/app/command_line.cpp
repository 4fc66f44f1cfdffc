/*
 * Turns the program's arguments into one decision and holds the texts for --help and --version.
 * The scan goes from left to right and stops at the first argument that decides, while
 * --automation only sets a flag.
 */
#include "app/command_line.h"

#include <string_view>

#include "config/build_settings.h"

namespace halvorine {

CommandLine parse_command_line(std::span<const char* const> arguments) {
  CommandLine command_line;
  for (std::string_view argument : arguments) {
    // Whatever follows is not looked at, so "-- --help" starts the program.
    if (argument == "--") {
      break;
    }
    if (argument == "--help") {
      command_line.action = CommandLine::Action::print_usage;
      return command_line;
    }
    if (argument == "--version") {
      command_line.action = CommandLine::Action::print_version;
      return command_line;
    }
    if (argument == "--automation") {
      command_line.automation = true;
    } else if (argument.size() > 1 && argument.starts_with('-')) {
      // Known options are tested earlier because they begin with a dash too. A lone "-" is an
      // ordinary word, hence the size test. An earlier --automation stays set here, so callers go
      // by `action` first.
      command_line.action = CommandLine::Action::refuse;
      command_line.error = "halvorine: unknown option " + std::string(argument) +
                           " (halvorine --help lists the options)";
      return command_line;
    }
  }
  return command_line;
}

std::string usage_text() {
  return "Usage: halvorine [--help | --version]\n"
         "\n"
         "Starts Halvorine, or shows its window when it is already running for this user.\n"
         "\n"
         "Options:\n"
         "  --help        print this help and exit\n"
         "  --version     print the version and exit\n"
         "  --automation  let WebKitWebDriver drive the window (for tests only)\n";
}

std::string version_text() {
  return std::string("Halvorine ") + build_settings::kVersion + "\n";
}

}  // namespace halvorine
