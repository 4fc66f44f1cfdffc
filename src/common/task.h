#pragma once

#include <functional>

namespace halvorine {

// Runs `body` on a new detached thread. Exceptions never escape the thread (they would end the
// process); a thread that cannot be started is a dropped task.
void spawn_detached(std::function<void()> body);

}  // namespace halvorine
