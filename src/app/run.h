#pragma once

#include "app/application.h"
#include "app/main_window_options.h"
#include "config/embedded_file_table.h"
#include "platform/desktop.h"

namespace halvorine {

// Runs once on the main thread when the event loop has started.
Status setup_app(Application& app, platform::Desktop& desktop, const ShellContext& shell);

struct RunOptions {
  // The web interface that the main window serves.
  const EmbeddedFileTable& interface_files;
  // Lets WebKitWebDriver drive the main window (tests only).
  bool automation = false;
  // Runs once when the page has first finished loading (measurements only).
  std::function<void()> on_page_loaded = {};
};

// The program: shared state, configuration, event loop. Answers the process exit status.
int run(platform::Desktop& desktop, const RunOptions& options);

}  // namespace halvorine
