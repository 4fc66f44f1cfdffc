#include "data/local_data.h"

#include "platform/app_data_dir.h"

namespace halvorine {

LocalData::LocalData(std::string identifier, std::shared_ptr<platform::SecretStore> secrets)
    : identifier_(std::move(identifier)), secrets_(std::move(secrets)) {}

LocalData::LocalData(std::filesystem::path directory,
                     std::shared_ptr<platform::SecretStore> secrets)
    : directory_(std::move(directory)), secrets_(std::move(secrets)) {}

Result<std::filesystem::path> LocalData::app_data_path() const {
  if (directory_) {
    return *directory_;
  }
  return platform::application_data_directory(identifier_);
}

}  // namespace halvorine
