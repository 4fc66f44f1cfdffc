#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halvorine::platform {

// One entry of the tray menu; a separator has no id.
struct TrayMenuEntry {
  std::string_view id;
  std::string_view text;
  bool enabled = false;
  bool separator = false;
};

// An RGBA image, rows from the top.
struct TrayIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// The tray menu once shown. Main thread only.
class TrayMenu {
 public:
  virtual ~TrayMenu() = default;
  virtual void set_text(std::string_view id, const std::string& text) = 0;
  virtual void set_enabled(std::string_view id, bool enabled) = 0;
};

// Called on the main thread with the id of the chosen item.
using TrayChoice = std::function<void(std::string_view id)>;

}  // namespace halvorine::platform
