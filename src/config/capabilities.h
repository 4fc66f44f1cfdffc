#pragma once

#include <span>
#include <string_view>

namespace halvorine {

// The framework services the main window's own page may call, as "<service>:<command>": moving
// and maximizing the window from its drag regions, opening links in the default handler,
// restarting after an update and notifications. Every other service call is refused, and no
// other window or origin is granted anything. The program's own commands are not listed: the
// page may call all of them.
std::span<const std::string_view> main_window_capability();

}  // namespace halvorine
