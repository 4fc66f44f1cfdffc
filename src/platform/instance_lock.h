#pragma once

#include <filesystem>
#include <optional>

#include "common/result.h"

namespace halvorine::platform {

// Holds the data folder for one program at a time (an advisory lock on a file inside it, released
// when the process ends, however it ends).
class InstanceLock {
 public:
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  // Nothing when another process holds the folder; an error when the lock cannot be taken at all.
  static Result<std::optional<InstanceLock>> acquire(const std::filesystem::path& data_directory);

 private:
  explicit InstanceLock(int descriptor) : descriptor_(descriptor) {}
  int descriptor_ = -1;
};

}  // namespace halvorine::platform
