#pragma once

#include <memory>
#include <string>

namespace halvorine::platform {

// Desktop notifications. Showing never blocks for long and fails quietly (no notification
// server, no session bus).
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void show(const std::string& title, const std::string& body) = 0;
};

// The session's notification server (libnotify). The body is plain text: it is escaped for a
// server that reads markup in bodies.
std::unique_ptr<Notifier> make_system_notifier(std::string app_name);

}  // namespace halvorine::platform
