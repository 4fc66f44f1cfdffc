#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/process_descriptor.h"

namespace halvorine {

// A one-shot cancel message: the sender fires it once, the running job waits on it.
class CancelSignal {
 public:
  CancelSignal() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  void fire() {
    {
      std::lock_guard lock(mutex_);
      if (fired_) {
        return;
      }
      fired_ = true;
    }
    changed_.notify_all();
    if (wake_) {
      const std::uint64_t one = 1;
      (void)!::write(wake_.get(), &one, sizeof one);
    }
  }

  bool fired() const {
    std::lock_guard lock(mutex_);
    return fired_;
  }

  // True when fired within `timeout`.
  bool wait_for(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return fired_; });
  }

  // A descriptor that becomes readable once the signal has fired, for waiting on it together
  // with other descriptors; -1 when the system had none to give (then poll `fired`).
  int wake_descriptor() const { return wake_.get(); }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool fired_ = false;
  platform::UniqueFd wake_;
};

using CancelSender = std::shared_ptr<CancelSignal>;
using CancellerMap = std::map<std::string, CancelSender>;

}  // namespace halvorine
