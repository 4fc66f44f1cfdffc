#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace halvorine::test_support {

// The unlocked gnome-keyring of scripts/with-test-session.sh.

// Why keyring tests cannot run here, or empty when the session bus and the keyring are there.
std::string keyring_unavailable_reason();

// Puts an item in place with the secret-tool command, as a user or another program would.
Status store_with_secret_tool(std::string_view service, std::string_view account,
                              std::string_view secret);
// Removes every item with this service and account, as secret-tool does; none is no error.
void clear_with_secret_tool(std::string_view service, std::string_view account);
// The secrets of all items with this service and account, as secret-tool lists them.
Result<std::string> search_with_secret_tool(std::string_view service, std::string_view account);

// Locks the default collection for its lifetime; unlocks it again with the session's password.
class LockedKeyring {
 public:
  LockedKeyring();
  ~LockedKeyring();
  LockedKeyring(const LockedKeyring&) = delete;
  LockedKeyring& operator=(const LockedKeyring&) = delete;

  const Status& status() const { return status_; }

 private:
  Status status_;
};

// Stops the keyring daemon (SIGSTOP) for its lifetime, so that every call to it hangs.
class StalledKeyring {
 public:
  StalledKeyring();
  ~StalledKeyring();
  StalledKeyring(const StalledKeyring&) = delete;
  StalledKeyring& operator=(const StalledKeyring&) = delete;

  const Status& status() const { return status_; }

 private:
  int pid_ = 0;
  Status status_;
};

}  // namespace halvorine::test_support
