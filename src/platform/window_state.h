#pragma once

#include <filesystem>
#include <optional>

#include "common/result.h"

namespace halvorine::platform {

// The main window's saved size, position and state. The size is the one the window had when it
// was last neither maximized nor full screen, so that restoring goes back to it.
struct WindowState {
  int width = 0;
  int height = 0;
  std::optional<int> x;
  std::optional<int> y;
  bool maximized = false;
  bool fullscreen = false;
};

inline constexpr const char* kWindowStateFileName = ".window-state.json";

// Nothing when the file is missing, unreadable or not a state this program wrote: the window then
// opens at its default size.
std::optional<WindowState> read_window_state(const std::filesystem::path& file);

Status write_window_state(const std::filesystem::path& file, const WindowState& state);

}  // namespace halvorine::platform
