/*
 * Resolves where the data files live and counts the saves in progress, so that a caller can wait
 * for them. Each SaveUnderWay adds one for its lifetime, early returns included, and the count is
 * touched only under saves_mutex_.
 */
#include "data/local_data.h"

#include "platform/app_data_dir.h"

namespace halvorine {

LocalData::LocalData(std::string identifier, std::shared_ptr<platform::SecretStore> secrets)
    : identifier_(std::move(identifier)), secrets_(std::move(secrets)) {}

LocalData::LocalData(std::filesystem::path directory,
                     std::shared_ptr<platform::SecretStore> secrets)
    : directory_(std::move(directory)), secrets_(std::move(secrets)) {}

Result<std::filesystem::path> LocalData::app_data_path() const {
  // A directory given to the constructor wins; identifier_ is then empty and not used.
  if (directory_) {
    return *directory_;
  }
  return platform::application_data_directory(identifier_);
}

LocalData::SaveUnderWay::SaveUnderWay(const LocalData& data) : data_(data) {
  std::lock_guard lock(data_.saves_mutex_);
  ++data_.saves_under_way_;
}

LocalData::SaveUnderWay::~SaveUnderWay() {
  std::lock_guard lock(data_.saves_mutex_);
  if (--data_.saves_under_way_ == 0) {
    data_.saves_done_.notify_all();
  }
}

bool LocalData::wait_for_saves(std::chrono::milliseconds limit) const {
  std::unique_lock lock(saves_mutex_);
  // Returns true at once when nothing is under way.
  return saves_done_.wait_for(lock, limit, [this] { return saves_under_way_ == 0; });
}

}  // namespace halvorine
