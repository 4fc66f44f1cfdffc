/*
 * Keeps the main window's size, position and flags in a small JSON file, under the window's label.
 * Reading insists on a usable width and height and gives no state without them, while a bad
 * position is dropped and a bad flag becomes false.
 */
#include "platform/window_state.h"

#include "common/file_io.h"
#include "common/json.h"
#include "common/temporary_name.h"

namespace halvorine::platform {
namespace {

// Saved states are kept per window label, as the window-state service of a desktop framework does.
constexpr const char* kMainWindowLabel = "main";
// Beyond any screen: such a value can only come from a damaged file.
constexpr int kLargestSide = 100000;

std::optional<int> read_int(const json::Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) {
    return std::nullopt;
  }
  const auto value = found->get<long long>();
  // Tested on the wide value, before the cast to `int` could change it. Negative values pass
  // because a position may be left of or above the origin; the caller refuses sizes of zero or
  // less.
  if (value < -kLargestSide || value > kLargestSide) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

bool read_bool(const json::Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

std::optional<WindowState> read_window_state(const std::filesystem::path& file) {
  auto text = read_file(file);
  if (!text) {
    return std::nullopt;
  }
  auto document = json::parse(*text);
  if (!document || !document->is_object()) {
    return std::nullopt;
  }
  const auto window = document->find(kMainWindowLabel);
  if (window == document->end() || !window->is_object()) {
    return std::nullopt;
  }
  WindowState state;
  const auto width = read_int(*window, "width");
  const auto height = read_int(*window, "height");
  if (!width || !height || *width <= 0 || *height <= 0) {
    return std::nullopt;
  }
  state.width = *width;
  state.height = *height;
  state.x = read_int(*window, "x");
  state.y = read_int(*window, "y");
  // A position counts only as a pair: with x at 40 and no valid y, both are dropped and the size
  // is still used.
  if (!state.x || !state.y) {
    state.x.reset();
    state.y.reset();
  }
  state.maximized = read_bool(*window, "maximized");
  state.fullscreen = read_bool(*window, "fullscreen");
  return state;
}

Status write_window_state(const std::filesystem::path& file, const WindowState& state) {
  json::Json window = {{"width", state.width},
                       {"height", state.height},
                       {"maximized", state.maximized},
                       {"fullscreen", state.fullscreen}};
  // Writes both coordinates or neither, matching what the reader accepts.
  if (state.x && state.y) {
    window["x"] = *state.x;
    window["y"] = *state.y;
  }
  return replace_file(file, temporary_sibling(file), json::dump({{kMainWindowLabel, window}}));
}

}  // namespace halvorine::platform
