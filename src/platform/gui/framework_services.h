#pragma once

#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace halvorine::platform {

class MainWindow;

// The framework services a page can be granted, by name: "window:start_drag",
// "window:toggle_maximize", "shell:open" {url}, "process:restart" and "notification:notify"
// {title, body}. Answers the JSON result; an unknown name is an error. The caller checks the grant.
Result<std::string> call_framework_service(MainWindow& window, std::string_view service,
                                           const json::Json& arguments);

// Whether the default handler may open `url`: web, mail and telephone addresses only.
bool may_open_externally(std::string_view url);

}  // namespace halvorine::platform
