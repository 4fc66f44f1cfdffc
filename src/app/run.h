#pragma once

#include "app/application.h"
#include "platform/desktop.h"

namespace halvorine {

// Runs once on the main thread when the event loop has started.
Status setup_app(Application& app, platform::Desktop& desktop);

// The program: shared state, configuration, event loop. Answers the process exit status.
int run(platform::Desktop& desktop);

}  // namespace halvorine
