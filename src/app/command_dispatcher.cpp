/*
 * Takes a call from its command name to its reply. The name is looked up in the command table, and
 * the handler then runs either on the calling thread or on the command pool, with its exceptions
 * turned into error results.
 */
#include "app/command_dispatcher.h"

#include <exception>

#include "app/command_table.h"

namespace halvorine {
namespace {

Result<std::string> run_handler(const Command& command, Application& app,
                                const json::Json& arguments) {
  try {
    return command.handler(app, CommandArguments(command.name, arguments));
  } catch (const std::exception& error) {
    return fail(error.what());
  } catch (...) {
    return fail("unknown error");
  }
}

const Command* find_command(std::string_view name) {
  for (const auto& command : command_table()) {
    if (command.name.size() == name.size() && command.name == name) {
      return &command;
    }
  }
  return nullptr;
}

}  // namespace

const json::Json* CommandArguments::find(std::string_view key) const {
  if (!arguments_.is_object()) {
    return nullptr;
  }
  const auto found = arguments_.find(key);
  return found == arguments_.end() ? nullptr : &*found;
}

bool dispatch_command(Application& app, std::string_view name, const json::Json& arguments,
                      CommandReply reply) {
  const Command* command = find_command(name);
  if (command == nullptr) {
    return false;
  }
  if (command->mode == CommandMode::synchronous) {
    reply(run_handler(*command, app, arguments));
    return true;
  }
  // The task owns copies of the arguments and the reply, since the caller's may be gone when it
  // runs; `command` points into the static table and stays valid.
  auto submitted = app.command_pool.submit([command, &app, arguments, reply] {
    auto result = run_handler(*command, app, arguments);
    try {
      reply(std::move(result));
    } catch (...) {
    }
  });
  if (!submitted) {
    // A task the pool does not take is still answered, on the calling thread, and the name still
    // counts as known.
    reply(fail(submitted.error()));
  }
  return true;
}

}  // namespace halvorine
