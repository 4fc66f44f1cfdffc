#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "common/result.h"
#include "platform/glib_handles.h"

namespace halvorine::platform {

// The channel through which a second start asks the running program to show its window: a local
// socket in a folder that is the user's alone (activation_address_for); each side checks the other
// runs as the same user.
class ActivationListener {
 public:
  // `on_activate` runs on the main thread for each request.
  static Result<std::unique_ptr<ActivationListener>> listen(
      const std::filesystem::path& data_directory, std::function<void()> on_activate);

  explicit ActivationListener(std::function<void()> on_activate);
  ~ActivationListener();
  ActivationListener(const ActivationListener&) = delete;
  ActivationListener& operator=(const ActivationListener&) = delete;

 private:
  static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                              gpointer self);

  std::function<void()> on_activate_;
  GObjectPtr<GSocketService> service_;
};

// Asks the program running on `data_directory` to show its window; false when none answers
// within a few seconds.
bool request_activation(const std::filesystem::path& data_directory);

}  // namespace halvorine::platform
