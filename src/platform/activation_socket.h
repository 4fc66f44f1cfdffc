#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

#include "common/result.h"
#include "platform/activation_address.h"
#include "platform/process_descriptor.h"

namespace halvorine::platform {

// A listening socket at `address` for the user `uid`. The folder must be that user's; a data
// folder that others may enter is made the user's alone first. A socket file that a crash left
// behind is replaced: the caller holds the data folder, so it is no one else's.
Result<UniqueFd> listen_for_activation(const ActivationAddress& address, uid_t uid);

struct ActivationWait {
  // The first program may hold the data folder a moment before it listens.
  int attempts = 50;
  std::chrono::milliseconds pause{100};
};

// Connects to the program listening at `address`: true when it runs as the user `uid`; false when
// nothing answers within the wait, when the folder is not that user's alone, or when the one
// that answers runs as another user.
bool request_activation_at(const ActivationAddress& address, uid_t uid, ActivationWait wait = {});

// The user of the process at the other end of a connected local socket.
std::optional<uid_t> peer_user(int socket);

}  // namespace halvorine::platform
