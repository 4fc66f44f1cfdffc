/*
 * Collects notifications in a list behind a mutex, so that one thread may show them while the test
 * reads them.
 */
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/notifier.h"

namespace halvorine::test_support {

// Keeps every notification it is asked to show, in order.
class RecordingNotifier : public platform::Notifier {
 public:
  struct Shown {
    std::string title;
    std::string body;
    // Lets a test compare whole lists of notifications with ==.
    bool operator==(const Shown&) const = default;
  };

  void show(const std::string& title, const std::string& body) override {
    std::lock_guard lock(mutex_);
    shown_.push_back({title, body});
  }

  std::vector<Shown> shown() const {
    std::lock_guard lock(mutex_);
    // A copy, which later notifications do not change.
    return shown_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Shown> shown_;
};

}  // namespace halvorine::test_support
