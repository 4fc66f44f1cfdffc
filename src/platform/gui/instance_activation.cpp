#include "platform/gui/instance_activation.h"

#include <gio/gunixsocketaddress.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/activation_address.h"

namespace halvorine::platform {
namespace {

// The first program may hold the data folder a moment before it listens.
constexpr int kConnectAttempts = 50;
constexpr std::chrono::milliseconds kConnectPause{100};

ActivationAddress own_address(const std::filesystem::path& data_directory) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return activation_address_for(data_directory,
                                runtime != nullptr && *runtime != '\0'
                                    ? std::optional<std::filesystem::path>(runtime)
                                    : std::nullopt,
                                ::getuid());
}

GObjectPtr<GSocketAddress> socket_address(const ActivationAddress& address) {
  return GObjectPtr<GSocketAddress>(g_unix_socket_address_new_with_type(
      address.name.c_str(), -1,
      address.abstract ? G_UNIX_SOCKET_ADDRESS_ABSTRACT : G_UNIX_SOCKET_ADDRESS_PATH));
}

// The other end of `connection` runs as this user.
bool peer_is_this_user(GSocketConnection* connection) {
  GError* raw_error = nullptr;
  GObjectPtr<GCredentials> credentials(
      g_socket_get_credentials(g_socket_connection_get_socket(connection), &raw_error));
  GErrorPtr error(raw_error);
  return credentials && g_credentials_get_unix_user(credentials.get(), nullptr) == ::getuid();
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
  const auto own = own_address(data_directory);
  // A socket file a crash left behind; the caller holds the data folder, so it is no one else's.
  if (struct stat metadata{};
      !own.abstract && ::lstat(own.name.c_str(), &metadata) == 0 && S_ISSOCK(metadata.st_mode)) {
    ::unlink(own.name.c_str());
  }
  auto address = socket_address(own);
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
  if (peer_is_this_user(connection)) {
    static_cast<ActivationListener*>(self)->on_activate_();
  }
  return FALSE;
}

bool request_activation(const std::filesystem::path& data_directory) {
  auto address = socket_address(own_address(data_directory));
  GObjectPtr<GSocketClient> client(g_socket_client_new());
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    GError* raw_error = nullptr;
    GObjectPtr<GSocketConnection> connection(g_socket_client_connect(
        client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (connection) {
      // Another user's program under our name is no running program of ours.
      const bool ours = peer_is_this_user(connection.get());
      g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
      return ours;
    }
    std::this_thread::sleep_for(kConnectPause);
  }
  return false;
}

}  // namespace halvorine::platform
