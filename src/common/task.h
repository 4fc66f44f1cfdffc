#pragma once

#include <functional>

#include "common/result.h"

namespace halvorine {

// Runs `body` on a new detached thread. Exceptions never escape the thread (they would end the
// process). A thread that cannot be started is reported, and `body` does not run.
Status spawn_detached(std::function<void()> body);

}  // namespace halvorine
