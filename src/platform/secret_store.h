#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace halvorine::platform {

// Generic-password items found by the application identifier (their service) and an account name.
class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The item's secret; std::nullopt only when the store is reachable and unlocked and holds no
  // such item. A locked or unreachable store is an error, never a missing item.
  virtual Result<std::optional<std::string>> read(std::string_view account) = 0;
  // Creates the item or replaces its secret.
  virtual Status write(std::string_view account, std::string_view secret) = 0;
};

inline constexpr std::chrono::seconds kSecretStoreTimeLimit{10};

// The Secret Service (libsecret) store of the user's session; every call gives up after
// `time_limit` instead of waiting on a prompt for ever.
std::unique_ptr<SecretStore> make_system_secret_store(
    std::string service, std::chrono::milliseconds time_limit = kSecretStoreTimeLimit);

}  // namespace halvorine::platform
