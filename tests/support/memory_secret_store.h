/*
 * Keeps secrets in a map behind a mutex and can be switched to fail. Code under test goes through
 * read() and write(), which check the set failure first, while the test prepares and inspects the
 * same map through set(), erase() and get(), which ignore it.
 */
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/secret_store.h"

namespace halvorine::testing {

// A keychain in memory, for tests only. `fail_with` makes every call fail like a locked keyring.
class MemorySecretStore : public platform::SecretStore {
 public:
  Result<std::optional<std::string>> read(std::string_view account) override {
    std::lock_guard lock(mutex_);
    if (failure_) {
      return fail(*failure_);
    }
    const auto found = items_.find(std::string(account));
    if (found == items_.end()) {
      // A missing account is a success without a value, unlike a failure.
      return std::optional<std::string>();
    }
    return std::optional<std::string>(found->second);
  }

  Status write(std::string_view account, std::string_view secret) override {
    std::lock_guard lock(mutex_);
    if (failure_) {
      return fail(*failure_);
    }
    items_[std::string(account)] = std::string(secret);
    // Counts successful writes only; set() does not add to it.
    ++writes_;
    return {};
  }

  void set(const std::string& account, const std::string& secret) {
    std::lock_guard lock(mutex_);
    items_[account] = secret;
  }
  void erase(const std::string& account) {
    std::lock_guard lock(mutex_);
    items_.erase(account);
  }
  std::optional<std::string> get(const std::string& account) {
    std::lock_guard lock(mutex_);
    const auto found = items_.find(account);
    return found == items_.end() ? std::nullopt : std::optional<std::string>(found->second);
  }
  void fail_with(std::optional<std::string> failure) {
    std::lock_guard lock(mutex_);
    // std::nullopt makes read() and write() work again, with the items unchanged.
    failure_ = std::move(failure);
  }
  int writes() {
    std::lock_guard lock(mutex_);
    return writes_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> items_;
  std::optional<std::string> failure_;
  int writes_ = 0;
};

}  // namespace halvorine::testing
