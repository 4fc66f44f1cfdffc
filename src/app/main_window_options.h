#pragma once

#include <filesystem>
#include <functional>

#include "app/application.h"
#include "config/builtin_configuration.h"
#include "config/embedded_file_table.h"
#include "platform/desktop.h"

namespace halvorine {

// What the shell is started with besides the application state.
struct ShellContext {
  BuiltinConfiguration configuration;
  const EmbeddedFileTable& interface_files;
  std::filesystem::path data_directory;
  bool automation = false;
  std::function<void()> on_page_loaded = {};
};

// The main window serving the embedded interface, whose page reaches every command.
platform::MainWindowOptions main_window_options(Application& app, const ShellContext& shell);

}  // namespace halvorine
