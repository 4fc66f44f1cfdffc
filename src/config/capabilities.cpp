/*
 * Keeps the grants in a constant array of static storage, so the returned span stays valid for the
 * whole run.
 */
#include "config/capabilities.h"

#include <array>

namespace halvorine {
namespace {

constexpr std::array<std::string_view, 5> kMainWindowGrants{
    "window:start_drag", "window:toggle_maximize", "shell:open",
    "process:restart",   "notification:notify",
};

}  // namespace

std::span<const std::string_view> main_window_capability() {
  return kMainWindowGrants;
}

}  // namespace halvorine
