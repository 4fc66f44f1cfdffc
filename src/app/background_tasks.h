#pragma once

#include "app/application.h"

namespace halvorine {

// Starts the tasks that live as long as the process: the relay loop and the automatic update
// loop. Nothing waits for them.
void start_background_tasks(Application& app);

}  // namespace halvorine
