/*
 * Creates the data folder if needed, opens a lock file in it and takes an exclusive flock that
 * lasts as long as the owned descriptor stays open. A move leaves -1 behind, so the descriptor is
 * closed once.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/file_io.h"
#include "common/os_error.h"

namespace halvorine::platform {

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) {
      ::close(descriptor_);
    }
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
}

Result<std::optional<InstanceLock>> InstanceLock::acquire(
    const std::filesystem::path& data_directory) {
  if (auto made = make_directories(data_directory); !made) {
    return fail(made.error());
  }
  const auto path = data_directory / ".instance.lock";
  const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    return fail(os_error_text(errno));
  }
  // Owns the descriptor before flock is tried, so the early returns below close it.
  InstanceLock lock(descriptor);
  // A second acquire within this process is refused too, since flock belongs to the open file
  // description.
  while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      return std::optional<InstanceLock>();
    }
    if (errno != EINTR) {
      return fail(os_error_text(errno));
    }
  }
  return std::optional<InstanceLock>(std::move(lock));
}

}  // namespace halvorine::platform
