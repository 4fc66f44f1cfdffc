/*
 * Checks parse_command_line on lists of arguments without the program's name: which action it
 * picks, whether automation is on, and what a refusal says. Arguments are judged from left to
 * right, and the first one that decides ends the matter.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvorine {
namespace {

using Action = CommandLine::Action;

TEST(CommandLineTest, TheFirstOfHelpVersionOrAnUnknownOptionDecides) {
  struct Case {
    std::vector<const char*> arguments;
    Action action;
    bool automation;
  };
  // "--version --bogus" prints the version, while "--bogus --help" is refused. After "--" nothing
  // is an option, so "-- --help" simply runs.
  const Case cases[] = {
      {{}, Action::run, false},
      {{"--automation"}, Action::run, true},
      // A launcher may pass files or URLs: they are not options.
      {{"file.txt", "-", "--automation"}, Action::run, true},
      {{"--", "--help"}, Action::run, false},
      {{"--help"}, Action::print_usage, false},
      {{"--version", "--bogus"}, Action::print_version, false},
      {{"--automation", "--help"}, Action::print_usage, false},
      {{"--bogus", "--help"}, Action::refuse, false},
      {{"-h"}, Action::refuse, false},
      {{"--automation=1"}, Action::refuse, false},
  };
  for (const auto& [arguments, action, automation] : cases) {
    const auto parsed = parse_command_line(arguments);
    const std::string shown = arguments.empty() ? "(none)" : arguments.front();
    EXPECT_EQ(parsed.action, action) << shown;
    // The flag matters just when the program runs, so the `false` in the other rows is not
    // compared.
    if (action == Action::run) {
      EXPECT_EQ(parsed.automation, automation) << shown;
    }
    // An error text must be there exactly when the action is `refuse`.
    EXPECT_EQ(parsed.error.empty(), action != Action::refuse) << shown;
  }
  const auto refused = parse_command_line(std::vector<const char*>{"--bogus"});
  EXPECT_EQ(refused.error,
            "halvorine: unknown option --bogus (halvorine --help lists the options)");
}

}  // namespace
}  // namespace halvorine
