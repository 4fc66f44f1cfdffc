#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/application.h"
#include "app/command_arguments.h"
#include "common/result.h"

namespace halvorine {

enum class CommandMode { synchronous, asynchronous };

// Reads its arguments (throwing InvalidArguments), runs the owning operation and gives its
// result as JSON text.
using CommandHandler = Result<std::string> (*)(Application&, const CommandArguments&);

struct Command {
  std::string_view name;
  CommandMode mode;
  CommandHandler handler;
};

// The 26 commands of the interface.
std::span<const Command> command_table();

}  // namespace halvorine
