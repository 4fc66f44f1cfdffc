#include "platform/gui/instance_activation.h"

#include <gio/gunixsocketaddress.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace halvorine::platform {
namespace {

// The first program may hold the data folder a moment before it listens.
constexpr int kConnectAttempts = 50;
constexpr std::chrono::milliseconds kConnectPause{100};

// An abstract socket: nothing on disk to clean up, and its name is unique to the folder.
GObjectPtr<GSocketAddress> activation_address(const std::filesystem::path& data_directory) {
  std::unique_ptr<gchar, decltype(&g_free)> digest(
      g_compute_checksum_for_string(G_CHECKSUM_SHA256, data_directory.c_str(), -1), g_free);
  const std::string name = std::string("halvorine-activate-") + digest.get();
  return GObjectPtr<GSocketAddress>(
      g_unix_socket_address_new_with_type(name.c_str(), -1, G_UNIX_SOCKET_ADDRESS_ABSTRACT));
}

}  // namespace

ActivationListener::ActivationListener(std::function<void()> on_activate)
    : on_activate_(std::move(on_activate)), service_(g_socket_service_new()) {}

ActivationListener::~ActivationListener() {
  g_socket_service_stop(service_.get());
  g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
}

Result<std::unique_ptr<ActivationListener>> ActivationListener::listen(
    const std::filesystem::path& data_directory, std::function<void()> on_activate) {
  auto listener = std::make_unique<ActivationListener>(std::move(on_activate));
  auto address = activation_address(data_directory);
  GError* raw_error = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(listener->service_.get()), address.get(),
                                     G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr,
                                     nullptr, &raw_error)) {
    GErrorPtr error(raw_error);
    return fail(error ? error->message : "the activation channel could not be opened");
  }
  g_signal_connect(listener->service_.get(), "incoming", G_CALLBACK(on_incoming), listener.get());
  g_socket_service_start(listener->service_.get());
  return listener;
}

gboolean ActivationListener::on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                                         gpointer self) {
  GError* raw_error = nullptr;
  GObjectPtr<GCredentials> credentials(
      g_socket_get_credentials(g_socket_connection_get_socket(connection), &raw_error));
  GErrorPtr error(raw_error);
  if (credentials && g_credentials_get_unix_user(credentials.get(), nullptr) == ::getuid()) {
    static_cast<ActivationListener*>(self)->on_activate_();
  }
  return FALSE;
}

bool request_activation(const std::filesystem::path& data_directory) {
  auto address = activation_address(data_directory);
  GObjectPtr<GSocketClient> client(g_socket_client_new());
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    GError* raw_error = nullptr;
    GObjectPtr<GSocketConnection> connection(g_socket_client_connect(
        client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (connection) {
      g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
      return true;
    }
    std::this_thread::sleep_for(kConnectPause);
  }
  return false;
}

}  // namespace halvorine::platform
