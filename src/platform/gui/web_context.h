#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/glib_handles.h"
#include "platform/gui/command_bridge.h"
#include "platform/web_resource.h"

namespace halvorine::platform {

using PageServer = std::function<std::optional<WebResource>(std::string_view path)>;

// A web context that keeps WebKit's data and cache under `data_directory`, serves app://main from
// `pages` and answers ipc://localhost through `bridge`. Both must outlive the context.
GObjectPtr<WebKitWebContext> make_web_context(const std::filesystem::path& data_directory,
                                              const PageServer& pages, CommandBridge& bridge);

}  // namespace halvorine::platform
