#pragma once

#include <string>

namespace halvorine::platform {

// Desktop notifications. Showing never blocks for long and fails quietly (no notification
// server, no session bus).
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void show(const std::string& title, const std::string& body) = 0;
};

}  // namespace halvorine::platform
