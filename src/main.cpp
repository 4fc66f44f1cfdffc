#include <cstdio>
#include <cstdlib>
#include <span>

#include "app/command_line.h"
#include "app/run.h"
#include "config/interface_files.h"
#include "platform/gui/gtk_desktop.h"

int main(int argc, char** argv) {
  // Read before anything opens a display, so that --help and --version work without one.
  const char* const* arguments = argv;
  const auto command_line = halvorine::parse_command_line(
      argc > 1 ? std::span(arguments + 1, static_cast<std::size_t>(argc - 1))
               : std::span<const char* const>());
  switch (command_line.action) {
    case halvorine::CommandLine::Action::print_usage:
      std::fputs(halvorine::usage_text().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case halvorine::CommandLine::Action::print_version:
      std::fputs(halvorine::version_text().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case halvorine::CommandLine::Action::refuse:
      std::fprintf(stderr, "%s\n", command_line.error.c_str());
      return halvorine::kUsageErrorStatus;
    case halvorine::CommandLine::Action::run:
      break;
  }
  if (!command_line.automation) {
    // These would open WebKit's remote inspector, which reaches into the page and its bridge.
    ::unsetenv("WEBKIT_INSPECTOR_SERVER");
    ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  auto desktop = halvorine::platform::make_gtk_desktop();
  return halvorine::run(*desktop, {.interface_files = halvorine::interface_files(),
                                   .automation = command_line.automation});
}
