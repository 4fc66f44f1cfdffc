#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/application.h"
#include "common/json.h"
#include "common/result.h"

namespace halvorine {

// A command's answer: its result as JSON text, or its error text.
using CommandReply = std::function<void(Result<std::string>)>;

// Answers one call from the interface. Returns false, without answering, when `name` is not a
// command. Synchronous commands answer before this returns; asynchronous ones answer later from a
// thread of the application's command pool, so `reply` must be callable from any thread.
bool dispatch_command(Application& app, std::string_view name, const json::Json& arguments,
                      CommandReply reply);

}  // namespace halvorine
