#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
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

  // What start-up learned of the job store, for the first save after it. Set at start-up, then
  // changed only by saves, which hold the job table's lock.
  enum class JobStoreState {
    in_table,  // read (or absent) and put into the table: a save may write over it
    damaged,   // not a store, or it does not open with the key: set it aside before a save
    unread,    // the key or the file could not be reached: read it again before a save
  };
  JobStoreState job_store_state() const { return job_store_state_.load(); }
  void set_job_store_state(JobStoreState state) { job_store_state_.store(state); }

  // The last save of the job table failed: the store is behind the table until a save succeeds.
  bool job_store_behind() const { return job_store_behind_.load(); }
  void set_job_store_behind(bool behind) { job_store_behind_.store(behind); }

  // Marks one save of a file as under way for as long as it lives.
  class SaveUnderWay {
   public:
    explicit SaveUnderWay(const LocalData& data);
    ~SaveUnderWay();
    SaveUnderWay(const SaveUnderWay&) = delete;
    SaveUnderWay& operator=(const SaveUnderWay&) = delete;

   private:
    const LocalData& data_;
  };
  // Waits until no save is under way, for at most `limit`; false when one still is.
  bool wait_for_saves(std::chrono::milliseconds limit) const;

 private:
  std::string identifier_;
  std::optional<std::filesystem::path> directory_;
  std::shared_ptr<platform::SecretStore> secrets_;
  std::mutex settings_mutex_;
  std::mutex store_key_mutex_;
  std::mutex conversation_store_mutex_;
  std::atomic<JobStoreState> job_store_state_{JobStoreState::in_table};
  std::atomic<bool> job_store_behind_{false};
  mutable std::mutex saves_mutex_;
  mutable std::condition_variable saves_done_;
  mutable int saves_under_way_ = 0;
};

}  // namespace halvorine
