/*
 * Lets a second start reach the program already running on the same data folder. Both sides derive
 * the socket's address through own_address: the running program listens there through a GLib
 * socket service, and the second start calls request_activation. An accepted connection goes to
 * on_incoming, which compares user ids and runs the stored callback.
 */
#include "platform/gui/instance_activation.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "platform/activation_address.h"
#include "platform/activation_socket.h"

namespace halvorine::platform {
namespace {

// An unset and an empty XDG_RUNTIME_DIR both become nullopt, so an empty string is not taken for a
// folder.
ActivationAddress own_address(const std::filesystem::path& data_directory) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return activation_address_for(data_directory,
                                runtime != nullptr && *runtime != '\0'
                                    ? std::optional<std::filesystem::path>(runtime)
                                    : std::nullopt,
                                ::getuid());
}

}  // namespace

ActivationListener::ActivationListener(std::function<void()> on_activate)
    : on_activate_(std::move(on_activate)), service_(g_socket_service_new()) {}

// The service holds a bare pointer to this object for its signal, so accepting stops before the
// callback is destroyed.
ActivationListener::~ActivationListener() {
  g_socket_service_stop(service_.get());
  g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
}

Result<std::unique_ptr<ActivationListener>> ActivationListener::listen(
    const std::filesystem::path& data_directory, std::function<void()> on_activate) {
  auto listening = listen_for_activation(own_address(data_directory), ::getuid());
  if (!listening) {
    return fail(listening.error());
  }
  GError* raw_error = nullptr;
  // If this fails, the descriptor still belongs to `listening`, since release has not been
  // reached.
  GObjectPtr<GSocket> socket(g_socket_new_from_fd(listening->get(), &raw_error));
  if (!socket) {
    GErrorPtr error(raw_error);
    return fail(error ? error->message : "the activation channel could not be opened");
  }
  // The socket object closes the descriptor from now on.
  listening->release();
  auto listener = std::make_unique<ActivationListener>(std::move(on_activate));
  if (!g_socket_listener_add_socket(G_SOCKET_LISTENER(listener->service_.get()), socket.get(),
                                    nullptr, &raw_error)) {
    GErrorPtr error(raw_error);
    return fail(error ? error->message : "the activation channel could not be opened");
  }
  // The handler is connected before the service starts, so no connection arrives without one. The
  // pointer stays valid when the unique_ptr moves to the caller, because the object itself does
  // not move.
  g_signal_connect(listener->service_.get(), "incoming", G_CALLBACK(on_incoming), listener.get());
  g_socket_service_start(listener->service_.get());
  return listener;
}

// The connection itself is the request: nothing is read from it, and another user's is passed over
// without an answer.
gboolean ActivationListener::on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                                         gpointer self) {
  // Only this user's own second start may show the window.
  if (peer_user(g_socket_get_fd(g_socket_connection_get_socket(connection))) == ::getuid()) {
    static_cast<ActivationListener*>(self)->on_activate_();
  }
  return FALSE;
}

bool request_activation(const std::filesystem::path& data_directory) {
  return request_activation_at(own_address(data_directory), ::getuid());
}

}  // namespace halvorine::platform
