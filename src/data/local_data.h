#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.h"
#include "platform/secret_store.h"

namespace halvorine {

inline constexpr const char* kStoreKeyAccount = "local-store-key";
inline constexpr const char* kRelayLinkAccount = "relay-link";

// What the local data operations need from the application: where its files live, its keychain,
// and the locks that keep read-change-write cycles on one file from losing each other's change.
class LocalData {
 public:
  // Files in the per-user application data directory named after `identifier`.
  LocalData(std::string identifier, std::shared_ptr<platform::SecretStore> secrets);
  // Files in `directory` (tests).
  LocalData(std::filesystem::path directory, std::shared_ptr<platform::SecretStore> secrets);

  LocalData(const LocalData&) = delete;
  LocalData& operator=(const LocalData&) = delete;

  Result<std::filesystem::path> app_data_path() const;
  platform::SecretStore& secrets() const { return *secrets_; }

  std::mutex& settings_mutex() { return settings_mutex_; }
  std::mutex& store_key_mutex() { return store_key_mutex_; }
  std::mutex& conversation_store_mutex() { return conversation_store_mutex_; }

  // Set when the job store existed but could not be opened at start-up: the first save then
  // keeps the unread file aside instead of overwriting the history.
  void mark_job_store_unreadable() { job_store_unreadable_.store(true); }
  bool take_job_store_unreadable() { return job_store_unreadable_.exchange(false); }

 private:
  std::string identifier_;
  std::optional<std::filesystem::path> directory_;
  std::shared_ptr<platform::SecretStore> secrets_;
  std::mutex settings_mutex_;
  std::mutex store_key_mutex_;
  std::mutex conversation_store_mutex_;
  std::atomic<bool> job_store_unreadable_{false};
};

}  // namespace halvorine
