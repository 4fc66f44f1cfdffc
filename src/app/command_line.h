#pragma once

#include <span>
#include <string>

namespace halvorine {

// What the program's command line asks for.
struct CommandLine {
  enum class Action { run, print_usage, print_version, refuse };
  Action action = Action::run;
  // Let WebKitWebDriver drive the main window (tests only).
  bool automation = false;
  // For `refuse`: one sentence for standard error.
  std::string error;
};

// Reads the arguments after the program's name. The first of --help, --version or an unknown
// option decides; other words (a launcher's file list, say) are ignored.
CommandLine parse_command_line(std::span<const char* const> arguments);

// What --help and --version print.
std::string usage_text();
std::string version_text();

// The exit status for a command line that is refused.
inline constexpr int kUsageErrorStatus = 2;

}  // namespace halvorine
