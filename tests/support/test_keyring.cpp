/*
 * Puts the session's keyring into the states that tests need. Locking and unlocking go over D-Bus
 * on a libsecret connection, while items are stored, searched and cleared by running secret-tool
 * as a separate program. LockedKeyring and StalledKeyring set a state when constructed and undo it
 * when destroyed; a failed set-up is only recorded, so a test has to look at status() first. The
 * macro comes before the libsecret header because it makes the library's unstable calls available,
 * the secret encoding used for unlocking among them.
 */
#define SECRET_API_SUBJECT_TO_CHANGE
#include "support/test_keyring.h"

#include <libsecret/secret.h>
#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/glib_handles.h"

namespace halvorine::test_support {
namespace {

using platform::GErrorPtr;
using platform::GObjectPtr;

constexpr const char* kSecretsName = "org.freedesktop.secrets";
constexpr const char* kSecretsPath = "/org/freedesktop/secrets";
constexpr const char* kDefaultCollection = "/org/freedesktop/secrets/collection/login";
// Milliseconds until a lock or unlock call gives up with an error.
constexpr int kCallTimeoutMs = 5000;

std::string shell_quoted(std::string_view text) {
  // A single quote cannot be escaped within single quotes, so each one closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

struct PipeClose {
  void operator()(FILE* pipe) const { pclose(pipe); }
};

Status call_secrets(GDBusConnection* connection, const char* interface, const char* method,
                    GVariant* parameters) {
  GError* raw_error = nullptr;
  // The call takes over a floating `parameters`, so callers do not release what g_variant_new gave
  // them. Afterwards either the reply or the error is set.
  GVariant* reply = g_dbus_connection_call_sync(connection, kSecretsName, kSecretsPath, interface,
                                                method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                kCallTimeoutMs, nullptr, &raw_error);
  GErrorPtr error(raw_error);
  if (reply != nullptr) {
    g_variant_unref(reply);
  }
  if (error) {
    return fail(std::string(method) + ": " + error->message);
  }
  return {};
}

// A service of our own with an open transfer session, on this process's session-bus connection.
Result<GObjectPtr<SecretService>> open_service() {
  GError* raw_error = nullptr;
  // The session has to be open before a secret can be encoded for transfer, which unlocking
  // depends on.
  GObjectPtr<SecretService> service(secret_service_open_sync(
      SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (error) {
    return fail(error->message);
  }
  return service;
}

Status lock_default_collection() {
  auto service = open_service();
  if (!service) {
    return std::unexpected(service.error());
  }
  // The ^ao format reads strings up to a null pointer, hence the second element.
  const char* paths[] = {kDefaultCollection, nullptr};
  return call_secrets(g_dbus_proxy_get_connection(G_DBUS_PROXY(service->get())),
                      "org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths));
}

// gnome-keyring unlocks without a prompt only through its internal interface.
Status unlock_default_collection() {
  const char* password = std::getenv("HALVORINE_TEST_KEYRING_PASSWORD");
  if (password == nullptr) {
    return fail("HALVORINE_TEST_KEYRING_PASSWORD is not set");
  }
  auto service = open_service();
  if (!service) {
    return std::unexpected(service.error());
  }
  std::unique_ptr<SecretValue, decltype(&secret_value_unref)> value(
      secret_value_new(password, -1, "text/plain"), &secret_value_unref);
  // Encoded for this service's session, so it has to be sent on the same service's connection.
  GVariant* master = secret_service_encode_dbus_secret(service->get(), value.get());
  return call_secrets(g_dbus_proxy_get_connection(G_DBUS_PROXY(service->get())),
                      "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                      "UnlockWithMasterPassword",
                      g_variant_new("(o@(oayays))", kDefaultCollection, master));
}

}  // namespace

std::string keyring_unavailable_reason() {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    return "no session bus; run the tests under scripts/with-test-session.sh";
  }
  return {};
}

Status store_with_secret_tool(std::string_view service, std::string_view account,
                              std::string_view secret) {
  const std::string command = "secret-tool store --label=seeded service " + shell_quoted(service) +
                              " account " + shell_quoted(account);
  FILE* pipe = popen(command.c_str(), "w");
  if (pipe == nullptr) {
    return fail("cannot run secret-tool");
  }
  // The secret goes through standard input, so it needs no quoting, and no newline is added to it.
  // pclose then ends the input and waits for the program to finish.
  fwrite(secret.data(), 1, secret.size(), pipe);
  const int status = pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return fail("secret-tool store failed");
  }
  return {};
}

Result<std::string> search_with_secret_tool(std::string_view service, std::string_view account) {
  const std::string command = "secret-tool search --all service " + shell_quoted(service) +
                              " account " + shell_quoted(account) + " 2>&1";
  std::unique_ptr<FILE, PipeClose> pipe(popen(command.c_str(), "r"));
  if (!pipe) {
    return fail("cannot run secret-tool");
  }
  std::string output;
  std::array<char, 4096> buffer{};
  // Items of one byte make `count` a number of bytes, so a short last block is kept whole; 0 ends
  // the loop.
  while (const std::size_t count = fread(buffer.data(), 1, buffer.size(), pipe.get())) {
    output.append(buffer.data(), count);
  }
  return output;
}

void clear_with_secret_tool(std::string_view service, std::string_view account) {
  const std::string command = "secret-tool clear service '" + std::string(service) + "' account '" +
                              std::string(account) + "' >/dev/null 2>&1";
  (void)std::system(command.c_str());
}

LockedKeyring::LockedKeyring() : status_(lock_default_collection()) {}

LockedKeyring::~LockedKeyring() {
  // Only a lock that succeeded is undone. A destructor cannot return the unlock's Status, so it is
  // dropped.
  if (status_) {
    (void)unlock_default_collection();
  }
}

StalledKeyring::StalledKeyring() {
  const char* pid = std::getenv("HALVORINE_TEST_KEYRING_PID");
  if (pid == nullptr) {
    status_ = fail("HALVORINE_TEST_KEYRING_PID is not set");
    return;
  }
  pid_ = std::atoi(pid);
  // atoi gives 0 for text that is no number, and kill with 0 would stop the test's own process
  // group. Setting `pid_` back to 0 tells the destructor that there is nothing to resume.
  if (pid_ <= 0 || kill(pid_, SIGSTOP) != 0) {
    pid_ = 0;
    status_ = fail("cannot stop the keyring daemon");
  }
}

StalledKeyring::~StalledKeyring() {
  if (pid_ > 0) {
    // Without this the daemon would stay stopped for the tests that follow.
    kill(pid_, SIGCONT);
  }
}

}  // namespace halvorine::test_support
